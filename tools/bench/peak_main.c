/* Runs argv[2...] and writes its peak resident memory in KiB to the file
 * argv[1]; exits with the program's status. The kernel's peak of a process
 * includes that of the process it was before its exec, so a benchmark of
 * some megabytes that started a program itself would set a floor under every
 * reading: programs are started through this small one instead. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 2;
  FILE* out = fopen(argv[1], "w");
  if (out) {
    fprintf(out, "%ld\n", usage.ru_maxrss);
    fclose(out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
