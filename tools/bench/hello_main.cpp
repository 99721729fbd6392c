// The floor of the short commands' timings: a C++ program that prints one
// line through the C++ library's streams and exits, spawned exactly as the
// commands it is set beside.
#include <iostream>

int main() { std::cout << "hello, world\n"; }
