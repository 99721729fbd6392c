// The floor of the whole-process timings: a C++ program that starts, does
// nothing and exits, spawned exactly as the programs it is set beside.
int main() { return 0; }
