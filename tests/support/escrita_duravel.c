/* Preloaded into a checkout process under test (LD_PRELOAD): counts every durable step the
 * process takes (a database commit, a rename, a removal or a sync of a file in the test's folder)
 * and can kill the process (SIGKILL) right after the N-th one, to prove that a restart finds
 * nothing lost and nothing doubled whatever the step the power went at.
 *
 *   DURAVEL_PASTA     only files under this folder count (commits always count)
 *   DURAVEL_PARAR     kill right after this step (1-based); unset or 0 never kills
 *   DURAVEL_REGISTRO  a file that gets one line per step: "<n> <kind> <file>"
 *
 * Plain C on libc and the Firebird client's entry points, so it shares nothing with the
 * program it watches. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef long isc_status;
typedef unsigned int isc_handle;

static long passos;

static const char* pasta(void)
{
    const char* p = getenv("DURAVEL_PASTA");
    return p && *p ? p : NULL;
}

static int na_pasta(const char* caminho)
{
    const char* p = pasta();
    return p && caminho && strncmp(caminho, p, strlen(p)) == 0;
}

static int fd_na_pasta(int fd, char* caminho, size_t tamanho)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, caminho, tamanho - 1);
    if (n <= 0)
        return 0;
    caminho[n] = '\0';
    return na_pasta(caminho);
}

static void passo(const char* tipo, const char* alvo)
{
    ++passos;
    const char* registro = getenv("DURAVEL_REGISTRO");
    if (registro && *registro) {
        char linha[4200];
        const int n = snprintf(linha, sizeof linha, "%ld %s %s\n", passos, tipo, alvo ? alvo : "-");
        const int fd = open(registro, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (write(fd, linha, (size_t)(n < (int)sizeof linha ? n : (int)sizeof linha - 1)) < 0) {
                /* the count goes on; the record is only for people */
            }
            close(fd);
        }
    }
    const char* parar = getenv("DURAVEL_PARAR");
    if (parar && atol(parar) == passos)
        kill(getpid(), SIGKILL);
}

static void* real(const char* nome) { return dlsym(RTLD_NEXT, nome); }

isc_status isc_commit_transaction(isc_status* status, isc_handle* transacao)
{
    typedef isc_status (*fn)(isc_status*, isc_handle*);
    const isc_status r = ((fn)real("isc_commit_transaction"))(status, transacao);
    if (r == 0)
        passo("commit", "banco");
    return r;
}

isc_status isc_commit_retaining(isc_status* status, isc_handle* transacao)
{
    typedef isc_status (*fn)(isc_status*, isc_handle*);
    const isc_status r = ((fn)real("isc_commit_retaining"))(status, transacao);
    if (r == 0)
        passo("commit", "banco");
    return r;
}

int rename(const char* de, const char* para)
{
    typedef int (*fn)(const char*, const char*);
    const int r = ((fn)real("rename"))(de, para);
    if (r == 0 && na_pasta(para))
        passo("rename", para);
    return r;
}

int renameat(int dirde, const char* de, int dirpara, const char* para)
{
    typedef int (*fn)(int, const char*, int, const char*);
    const int r = ((fn)real("renameat"))(dirde, de, dirpara, para);
    if (r == 0 && na_pasta(para))
        passo("rename", para);
    return r;
}

int renameat2(int dirde, const char* de, int dirpara, const char* para, unsigned int flags)
{
    typedef int (*fn)(int, const char*, int, const char*, unsigned int);
    const int r = ((fn)real("renameat2"))(dirde, de, dirpara, para, flags);
    if (r == 0 && na_pasta(para))
        passo("rename", para);
    return r;
}

int link(const char* de, const char* para)
{
    typedef int (*fn)(const char*, const char*);
    const int r = ((fn)real("link"))(de, para);
    if (r == 0 && na_pasta(para))
        passo("link", para);
    return r;
}

int linkat(int dirde, const char* de, int dirpara, const char* para, int flags)
{
    typedef int (*fn)(int, const char*, int, const char*, int);
    const int r = ((fn)real("linkat"))(dirde, de, dirpara, para, flags);
    if (r == 0 && na_pasta(para))
        passo("link", para);
    return r;
}

int unlink(const char* caminho)
{
    typedef int (*fn)(const char*);
    const int r = ((fn)real("unlink"))(caminho);
    if (r == 0 && na_pasta(caminho))
        passo("unlink", caminho);
    return r;
}

int fsync(int fd)
{
    typedef int (*fn)(int);
    char caminho[4096];
    const int r = ((fn)real("fsync"))(fd);
    if (r == 0 && fd_na_pasta(fd, caminho, sizeof caminho))
        passo("fsync", caminho);
    return r;
}

int fdatasync(int fd)
{
    typedef int (*fn)(int);
    char caminho[4096];
    const int r = ((fn)real("fdatasync"))(fd);
    if (r == 0 && fd_na_pasta(fd, caminho, sizeof caminho))
        passo("fsync", caminho);
    return r;
}
