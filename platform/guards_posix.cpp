// What guards a file: owner, group, mode, the ACL and extended attributes.
#include "platform/posix.h"

#include <cstring>
#include <unistd.h>

#if defined(__linux__)
#include <sys/statvfs.h>
#include <sys/xattr.h>
#endif

using namespace posix_os;

#if defined(__linux__)
namespace {

const char acl_access[] = "system.posix_acl_access";

// A refusal of the file system or of the process's rights, not a failing disk.
bool refused(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM || err == EACCES || err == EINVAL || err == E2BIG ||
           err == ERANGE || err == ENOSYS;
}

// An attribute of `size` bytes that `fd`'s file system refused for want of
// space, while it has room for far more: too big for that volume (ext4
// holds one block of them), not a full disk, and no failure.
bool too_big_for(int fd, int err, size_t size) {
    struct statvfs v;
    if (err != ENOSPC || fstatvfs(fd, &v) != 0) return false;
    const unsigned long long blocks = geteuid() == 0 ? v.f_bfree : v.f_bavail;
    return blocks * v.f_frsize >= 2 * (size + v.f_bsize);
}

// Attributes that never go with a new text: they vouch for the old bytes
// (file capabilities, integrity hashes), or the ACL handled on its own, or
// a folder's default ACL, or another file system's own (system.*).
bool carried_xattr(const char* name) {
    if (std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "trusted.", 8) == 0) return true;
    return std::strncmp(name, "security.", 9) == 0 && std::strcmp(name, "security.capability") != 0 &&
           std::strcmp(name, "security.ima") != 0 && std::strcmp(name, "security.evm") != 0;
}

// The largest name list and value Linux holds (XATTR_LIST_MAX, XATTR_SIZE_MAX);
// one copy at a time, so no memory to ask for.
unsigned char g_xattr_list[0x10000];
unsigned char g_xattr_value[0x10000];

// The extended attributes that the process may read and `to`'s file
// system holds. False only when the disk fails.
bool copy_xattrs(int from, int to) {
    ssize_t len = flistxattr(from, reinterpret_cast<char*>(g_xattr_list), sizeof g_xattr_list);
    if (len < 0) return refused(errno);
    for (ssize_t at = 0; at < len;) {
        const char* name = reinterpret_cast<const char*>(g_xattr_list) + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        if (!carried_xattr(name)) continue;
        ssize_t n = fgetxattr(from, name, g_xattr_value, sizeof g_xattr_value);
        if (n < 0) {
            if (errno == ENODATA || refused(errno)) continue;  // gone meanwhile, or not ours to read
            return false;
        }
        if (fsetxattr(to, name, g_xattr_value, static_cast<size_t>(n), 0) != 0 && !refused(errno) &&
            !too_big_for(to, errno, static_cast<size_t>(n)))
            return false;
    }
    return true;
}

// The permission bits that an ACL grants its owning group: the owning
// group's entry as the mask limits it. -1 when the value is no ACL.
int acl_group_bits(const unsigned char* acl, ssize_t n) {
    // The layout of include/uapi/linux/posix_acl_xattr.h, little-endian:
    // a version (2), then entries of tag u16, perm u16, id u32.
    auto u16 = [&](ssize_t at) { return acl[at] | acl[at + 1] << 8; };
    if (n < 4 || (n - 4) % 8 != 0 || u16(0) != 2) return -1;
    int group = -1, mask = 7;
    for (ssize_t at = 4; at < n; at += 8) {
        if (u16(at) == 0x04) group = u16(at + 2) & 7;  // ACL_GROUP_OBJ
        if (u16(at) == 0x10) mask = u16(at + 2) & 7;   // ACL_MASK
    }
    return group < 0 ? -1 : group & mask;
}

}  // namespace
#endif

bool os_copy_owner_mode(os_handle from, os_handle to) {
    struct stat src, dst;
    if (fstat(fd_of(from), &src) != 0) return false;
    // Only root may give a file away; anyone may give it one of their groups.
    if (fchown(fd_of(to), src.st_uid, src.st_gid) != 0 && fchown(fd_of(to), static_cast<uid_t>(-1), src.st_gid) != 0) {
        // Neither: the fstat below sees the owner and group the file has.
    }
    if (fstat(fd_of(to), &dst) != 0) return false;
    mode_t mode = src.st_mode & 07777;
    if (dst.st_uid != src.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (dst.st_gid != src.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    bool attrs_ok = true;
#if defined(__linux__)
    // While the file is still its owner's to write: user.* asks for that.
    attrs_ok = copy_xattrs(fd_of(from), fd_of(to));
    ssize_t n = fgetxattr(fd_of(from), acl_access, g_xattr_value, sizeof g_xattr_value);
    if (n < 0 && errno != ENODATA && !refused(errno)) attrs_ok = false;
    // An input without an ACL: none that the new file inherited from its
    // folder's default ACL stays, which would grant what the input does not.
    if (n < 0 && errno == ENODATA && fremovexattr(fd_of(to), acl_access) != 0 && errno != ENODATA &&
        !refused(errno))
        attrs_ok = false;
    if (n >= 0) {
        // The ACL first: the chmod after it then sets its mask to the mode's
        // group bits, which are the input's mask already. Without the ACL the
        // group bits are what the owning group was granted, never the mask,
        // which spoke for the named entries too.
        if (fsetxattr(fd_of(to), acl_access, g_xattr_value, static_cast<size_t>(n), 0) != 0) {
            if (!refused(errno) && !too_big_for(fd_of(to), errno, static_cast<size_t>(n))) attrs_ok = false;
            int group = acl_group_bits(g_xattr_value, n);
            mode &= ~static_cast<mode_t>(S_IRWXG);
            if (group > 0) mode |= static_cast<mode_t>(group) << 3;
        }
    }
#endif
    if (fchmod(fd_of(to), mode) == 0) return attrs_ok;
    // FAT holds no bits: its files all have the mount's. The owner of a
    // file is refused only there.
    bool no_bits = errno == ENOSYS || errno == EOPNOTSUPP || errno == ENOTSUP ||
                   (errno == EPERM && dst.st_uid == geteuid());
    return no_bits && attrs_ok;
}
