// System errors as failures: the platform's text for an error number and the
// short name that failure messages put in brackets after it.
#ifndef REPLAY_FAILURE_SYSTEM_ERROR_H_
#define REPLAY_FAILURE_SYSTEM_ERROR_H_

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "failure/failure.h"

namespace replay {

struct ErrnoNameRow {
  std::int32_t number;
  std::string_view name;
};

// The names of the POSIX error constants, less the leading E, in lower case
// ("toobig" stands for E2BIG), in search order. Some numbers appear twice on
// Linux (EAGAIN and EWOULDBLOCK, ENOTSUP and EOPNOTSUPP); the first row wins.
inline constexpr std::array<ErrnoNameRow, 79> kErrnoNames{{
    {EACCES, "acces"},
    {EADDRINUSE, "addrinuse"},
    {EADDRNOTAVAIL, "addrnotavail"},
    {EAFNOSUPPORT, "afnosupport"},
    {EAGAIN, "again"},
    {EALREADY, "already"},
    {EBADF, "badf"},
    {EBADMSG, "badmsg"},
    {EBUSY, "busy"},
    {ECANCELED, "canceled"},
    {ECHILD, "child"},
    {ECONNABORTED, "connaborted"},
    {ECONNREFUSED, "connrefused"},
    {ECONNRESET, "connreset"},
    {EDEADLK, "deadlk"},
    {EDESTADDRREQ, "destaddrreq"},
    {EDOM, "dom"},
    {EDQUOT, "dquot"},
    {EEXIST, "exist"},
    {EFAULT, "fault"},
    {EFBIG, "fbig"},
    {EHOSTUNREACH, "hostunreach"},
    {EIDRM, "idrm"},
    {EILSEQ, "ilseq"},
    {EINPROGRESS, "inprogress"},
    {EINTR, "intr"},
    {EINVAL, "inval"},
    {EIO, "io"},
    {EISCONN, "isconn"},
    {EISDIR, "isdir"},
    {ELOOP, "loop"},
    {EMFILE, "mfile"},
    {EMLINK, "mlink"},
    {EMSGSIZE, "msgsize"},
    {EMULTIHOP, "multihop"},
    {ENAMETOOLONG, "nametoolong"},
    {ENETDOWN, "netdown"},
    {ENETRESET, "netreset"},
    {ENETUNREACH, "netunreach"},
    {ENFILE, "nfile"},
    {ENOBUFS, "nobufs"},
    {ENODATA, "nodata"},
    {ENODEV, "nodev"},
    {ENOENT, "noent"},
    {ENOEXEC, "noexec"},
    {ENOLCK, "nolck"},
    {ENOLINK, "nolink"},
    {ENOMEM, "nomem"},
    {ENOMSG, "nomsg"},
    {ENOPROTOOPT, "noprotoopt"},
    {ENOSPC, "nospc"},
    {ENOSR, "nosr"},
    {ENOSTR, "nostr"},
    {ENOSYS, "nosys"},
    {ENOTCONN, "notconn"},
    {ENOTDIR, "notdir"},
    {ENOTEMPTY, "notempty"},
    {ENOTSOCK, "notsock"},
    {ENOTSUP, "notsup"},
    {ENOTTY, "notty"},
    {ENXIO, "nxio"},
    {EOPNOTSUPP, "opnotsupp"},
    {EOVERFLOW, "overflow"},
    {EPERM, "perm"},
    {EPIPE, "pipe"},
    {EPROTO, "proto"},
    {EPROTONOSUPPORT, "protonosupport"},
    {EPROTOTYPE, "prototype"},
    {ERANGE, "range"},
    {EROFS, "rofs"},
    {ESPIPE, "spipe"},
    {ESRCH, "srch"},
    {ESTALE, "stale"},
    {ETIME, "time"},
    {ETIMEDOUT, "timedout"},
    {E2BIG, "toobig"},
    {ETXTBSY, "txtbsy"},
    {EWOULDBLOCK, "wouldblock"},
    {EXDEV, "xdev"},
}};

// The name of the first row of kErrnoNames holding `number`, or "<UNKNOWN>".
std::string_view ErrnoName(std::int32_t number);

// The platform's standard message for an error number, or "Unknown error"
// when it has none. Safe to call from any thread.
std::string_view SystemErrorText(std::int32_t number);

// The SysErr failure for an error number: its text and the number.
Failure SystemError(std::int32_t number);

}  // namespace replay

#endif  // REPLAY_FAILURE_SYSTEM_ERROR_H_
