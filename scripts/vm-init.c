// The first program of the virtual machine that stands in for user-mode Linux
// in the FAT32 stage (scripts/uml.sh). It lives alone in a small initramfs
// with the modules that reach this machine's files: it loads them, mounts
// this machine's root read-only and the work folder writable (both shared by
// 9p), and hands over to the work folder's init.sh, the same script
// user-mode Linux runs. Built static, as there is no library in the
// initramfs to link against.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static void fail(const char *what)
{
    fprintf(stderr, "vm init: %s: %s\n", what, strerror(errno));
    sync();
    reboot(RB_POWER_OFF);
    _exit(1);
}

int main(void)
{
    // The work folder's path, the same inside as outside; the kernel hands
    // the command line's work=... over in the environment.
    const char *work = getenv("work");
    if (!work || work[0] != '/')
        fail("no work= on the command line");

    mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
    FILE *list = fopen("/modules", "r");
    if (!list)
        fail("/modules");
    char line[512];
    while (fgets(line, sizeof line, list)) {
        line[strcspn(line, "\n")] = '\0';
        if (!line[0])
            continue;
        int fd = open(line, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail(line);
        if (syscall(SYS_finit_module, fd, "", 0) != 0 && errno != EEXIST)
            fail(line);
        close(fd);
    }
    fclose(list);

    const char *shared = "trans=virtio,version=9p2000.L,msize=262144";
    char options[256];
    snprintf(options, sizeof options, "%s,cache=loose", shared);
    if (mount("root", "/root", "9p", MS_RDONLY, options) != 0)
        fail("mounting this machine's root");
    char target[4096];
    snprintf(target, sizeof target, "/root%s", work);
    if (mount("work", target, "9p", 0, shared) != 0)
        fail("mounting the work folder");
    // What a root of its own would have: the writable places a program expects.
    mount("devtmpfs", "/root/dev", "devtmpfs", 0, NULL);
    // A project checked out under /tmp keeps this machine's /tmp (read-only,
    // as the rest): a fresh one over it would hide the tests and the work
    // folder. The tests are given a temporary folder of their own anyway.
    if (strncmp(work, "/tmp/", 5) != 0)
        mount("tmpfs", "/root/tmp", "tmpfs", 0, "mode=1777");
    mount("tmpfs", "/root/run", "tmpfs", 0, "mode=755");
    mkdir("/root/dev/shm", 01777);
    mount("tmpfs", "/root/dev/shm", "tmpfs", 0, "mode=1777");
    if (chdir("/root") != 0 || mount(".", "/", NULL, MS_MOVE, NULL) != 0 || chroot(".") != 0 || chdir("/") != 0)
        fail("entering this machine's root");
    snprintf(target, sizeof target, "%s/init.sh", work);
    char *const argv[] = {target, NULL};
    execv(target, argv);
    fail(target);
    return 1;
}
