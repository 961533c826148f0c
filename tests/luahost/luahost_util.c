/* Test helpers that plain Lua lacks, loaded as require("luahost_util"):
 *   fd_count()               number of open descriptors of this process
 *   capture_stdout(path)     send C stdout (fd 1) to a file until restored
 *   restore_stdout()         put the original stdout back
 *   symlink(target, path)    make a symbolic link; true or nil, message
 *   is_symlink(path)         true when path is a symbolic link
 *   mkfifo(path)             make a named pipe; true or nil, message
 *   failalloc(n)             with the failalloc shim preloaded: the nth
 *                            allocation from now fails
 *   failalloc_stop()         ends that; true when the failure happened
 *   lstat(path)              kind ("file", "dir", "link", "fifo", "char",
 *                            "block", "socket"), inode, link count; or nil
 * Used by the Lua tests of every host, so it stays plain C. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lauxlib.h>
#include <lua.h>

static int saved_stdout = -1;

static int fd_count(lua_State *L) {
    DIR *dir = opendir("/proc/self/fd");
    if (dir == NULL) {
        return luaL_error(L, "cannot list /proc/self/fd: %s", strerror(errno));
    }
    int count = 0;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(dir);
    lua_pushinteger(L, count - 1); /* the listing's own descriptor */
    return 1;
}

static int capture_stdout(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    if (saved_stdout >= 0) {
        return luaL_error(L, "stdout is already captured");
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return luaL_error(L, "cannot open %s: %s", path, strerror(errno));
    }
    fflush(stdout);
    saved_stdout = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    return 0;
}

static int restore_stdout(lua_State *L) {
    (void)L;
    if (saved_stdout >= 0) {
        fflush(stdout);
        dup2(saved_stdout, STDOUT_FILENO);
        close(saved_stdout);
        saved_stdout = -1;
    }
    return 0;
}

static int fail(lua_State *L) {
    lua_pushnil(L);
    lua_pushstring(L, strerror(errno));
    return 2;
}

static int make_symlink(lua_State *L) {
    const char *target = luaL_checkstring(L, 1);
    const char *path = luaL_checkstring(L, 2);
    if (symlink(target, path) != 0) {
        return fail(L);
    }
    lua_pushboolean(L, 1);
    return 1;
}

static int is_symlink(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    struct stat st;
    lua_pushboolean(L, lstat(path, &st) == 0 && S_ISLNK(st.st_mode));
    return 1;
}

static int make_fifo(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    if (mkfifo(path, 0600) != 0) {
        return fail(L);
    }
    lua_pushboolean(L, 1);
    return 1;
}

static int lstat_path(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    struct stat st;
    if (lstat(path, &st) != 0) {
        return fail(L);
    }
    const char *kind = S_ISREG(st.st_mode)    ? "file"
                       : S_ISDIR(st.st_mode)  ? "dir"
                       : S_ISLNK(st.st_mode)  ? "link"
                       : S_ISFIFO(st.st_mode) ? "fifo"
                       : S_ISCHR(st.st_mode)  ? "char"
                       : S_ISBLK(st.st_mode)  ? "block"
                                              : "socket";
    lua_pushstring(L, kind);
    lua_pushnumber(L, (lua_Number)st.st_ino);
    lua_pushnumber(L, (lua_Number)st.st_nlink);
    return 3;
}

static void *shim_function(lua_State *L, const char *name) {
    void *fn = dlsym(RTLD_DEFAULT, name);
    if (fn == NULL) {
        luaL_error(L, "%s: the failalloc shim is not preloaded", name);
    }
    return fn;
}

static int failalloc(lua_State *L) {
    long n = (long)luaL_checknumber(L, 1);
    void (*arm)(long) = (void (*)(long))shim_function(L, "failalloc_arm");
    arm(n);
    return 0;
}

static int failalloc_stop(lua_State *L) {
    int (*stop)(void) = (int (*)(void))shim_function(L, "failalloc_stop");
    lua_pushboolean(L, stop());
    return 1;
}

static const luaL_Reg functions[] = {{"fd_count", fd_count},
                                     {"failalloc", failalloc},
                                     {"failalloc_stop", failalloc_stop},
                                     {"lstat", lstat_path},
                                     {"capture_stdout", capture_stdout},
                                     {"restore_stdout", restore_stdout},
                                     {"symlink", make_symlink},
                                     {"is_symlink", is_symlink},
                                     {"mkfifo", make_fifo},
                                     {NULL, NULL}};

__attribute__((visibility("default"))) int luaopen_luahost_util(lua_State *L) {
    lua_newtable(L);
    luaL_register(L, NULL, functions);
    return 1;
}
