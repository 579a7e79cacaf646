/* The smallest process that does what a one-shot lookup must: it opens one
 * file, reads one 4 KiB block of it at the block number given (0 without
 * one), and ends. bench/run builds it statically, as kav is linked, and
 * times a lookup against it.
 *
 * Usage: read_block FILE [BLOCK]; status 0 when the block was read. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    static char block[4096];
    if (argc < 2)
        return 2;
    int handle = open(argv[1], O_RDONLY);
    if (handle < 0)
        return 1;
    off_t at = argc > 2 ? (off_t)strtoll(argv[2], NULL, 10) * (off_t)sizeof block : 0;
    ssize_t got = pread(handle, block, sizeof block, at);
    close(handle);
    return got < 0;
}
