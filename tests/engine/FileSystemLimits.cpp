/*
 * Builds a classic BPF program in a vector and installs it as a seccomp filter that answers chosen
 * system calls with an error instead of running them. The program checks the architecture, loads
 * the call number, runs a block for each nonzero limit and ends by allowing the call. Jumps count
 * instructions, so a block's length and its skip distances must change together.
 */
#include "FileSystemLimits.h"

#include <bit>
#include <cstddef>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdio.h> // RENAME_NOREPLACE
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned int nativeArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned int nativeArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned int nativeArchitecture = 0;
#endif

// The low 32 bits of a call's argument: BPF loads words only.
constexpr unsigned int lowWordOfArgument(int index)
{
    // Each argument takes 8 bytes, so argument 4 starts 32 bytes into args; big-endian machines
    // keep its low word 4 bytes further on.
    return unsigned(offsetof(seccomp_data, args)) + unsigned(index) * 8 +
           (std::endian::native == std::endian::big ? 4 : 0);
}

sock_filter statement(unsigned short code, unsigned int k)
{
    return BPF_STMT(code, k);
}

sock_filter jump(unsigned short code, unsigned int k, unsigned char ifTrue, unsigned char ifFalse)
{
    return BPF_JUMP(code, k, ifTrue, ifFalse);
}

constexpr unsigned int refuseWith(int error)
{
    return SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA);
}

} // namespace

bool imposeFileSystemLimits(const FileSystemLimits &limits)
{
    if (nativeArchitecture == 0)
        return false;
    // Call numbers differ between architectures, so a call made under another one is allowed
    // before its number is compared.
    std::vector<sock_filter> program = {
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, nativeArchitecture, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    const auto refuse = [&](long call, int error) {
        if (error == 0)
            return;
        program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 1));
        program.push_back(statement(BPF_RET | BPF_K, refuseWith(error)));
    };
    // The call only where its flags argument holds flag. A matching call is decided here,
    // so the checks after it still see the call's number.
    const auto refuseWithFlag = [&](long call, int argument, unsigned int flag, int error) {
        if (error == 0)
            return;
        // A different call skips the four instructions below, with its number still loaded for the
        // next block.
        program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 4));
        program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, lowWordOfArgument(argument)));
        program.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, flag, 0, 1));
        program.push_back(statement(BPF_RET | BPF_K, refuseWith(error)));
        program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    };
    refuse(SYS_linkat, limits.linkError);
    refuseWithFlag(SYS_renameat2, 4, RENAME_NOREPLACE, limits.renameNoReplaceError);
    // O_TMPFILE includes the O_DIRECTORY bit and BPF_JSET matches on any shared bit, so without
    // the mask a plain O_DIRECTORY open would be refused too.
    refuseWithFlag(SYS_openat, 2, O_TMPFILE & ~O_DIRECTORY, limits.unnamedFileError);
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Has to come first: without it, a process lacking CAP_SYS_ADMIN may not install a filter.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}
