/* Test helper: appends its arguments to the file named by CARBON_ARGV_RECORD, one record per
   run ("argc N" then "<length>:<argument>" lines), then exits, or with CARBON_ARGV_WAIT set
   waits for a signal. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* out = getenv("CARBON_ARGV_RECORD");
    if (!out)
        return 2;
    FILE* f = fopen(out, "a");
    if (!f)
        return 3;
    fprintf(f, "argc %d\n", argc - 1);
    for (int i = 1; i < argc; ++i)
        fprintf(f, "%zu:%s\n", strlen(argv[i]), argv[i]);
    fclose(f);
    if (getenv("CARBON_ARGV_WAIT"))
        pause();
    return 0;
}
