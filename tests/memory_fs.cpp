#include "memory_fs.h"

#include "platform/posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace memory_fs {

int g_interrupts_held = 0;
int g_unheld_changes = 0;
int g_unlocked_changes = 0;

namespace {

struct node {
    node_kind kind;
    std::string data;
    int mode;
    int volume;
};
struct handle {
    int node;  // -1: a folder's lock
    size_t pos;
    bool readable, writable, lock;
    std::string name;  // as it was opened
};

std::map<int, node> g_nodes;
std::map<std::string, int> g_names;
std::map<os_handle, handle> g_handles;
// Never reset: a handle of a world before stays unknown to every later one.
os_handle g_next_handle = 100;
// The world (reset or died) of every handle ever made.
std::map<os_handle, int> g_handle_world;
int g_world = 0;
int g_bad_handle_uses = 0;
int g_next_id = 1;
std::map<std::string, int> g_folder_volume;
std::map<int, volume> g_volumes;
std::set<std::string> g_refusing;
unsigned long g_pid = 1;

std::vector<fault> g_faults;
size_t g_reached = 0;
bool g_kill_on_return = false;
// The call under way fails leaving what its clean-up could not remove.
bool g_fail_leaving = false;
int g_count = 0;
std::vector<std::string> g_calls;
int g_errno = 0;
bool g_dead = false;

int volume_of(const std::string& name) {
    auto it = g_folder_volume.find(name.substr(0, os_dir_len(name.c_str())));
    return it == g_folder_volume.end() ? 0 : it->second;
}

const volume& volume_kind(int number) { return g_volumes[number]; }

// The entry of a name itself, a symbolic link not followed (lstat), or null.
node* find_entry(const std::string& name, int* id = nullptr) {
    auto it = g_names.find(name);
    if (it == g_names.end()) return nullptr;
    if (id) *id = it->second;
    return &g_nodes[it->second];
}

// The file of a name, following symbolic links as an open does, or null
// (errno ENOENT, or ELOOP for a chain too long).
node* find(const std::string& name, int* id = nullptr) {
    std::string at = name;
    for (int hops = 0; hops < 40; ++hops) {
        int found;
        node* n = find_entry(at, &found);
        if (!n) {
            g_errno = ENOENT;
            return nullptr;
        }
        if (n->kind != node_kind::symlink) {
            if (id) *id = found;
            return n;
        }
        at = n->data;
    }
    g_errno = ELOOP;
    return nullptr;
}

std::string folder_of(const std::string& name) { return name.substr(0, os_dir_len(name.c_str())); }

// A folder that takes no new entry and gives none up.
bool refusing(const std::string& name) { return g_refusing.count(folder_of(name)) > 0; }

handle* find(os_handle h) {
    auto it = g_handles.find(h);
    return it == g_handles.end() ? nullptr : &it->second;
}

int make_node(node_kind kind, const std::string& name, const std::string& data, int mode) {
    const int id = g_next_id++;
    g_nodes[id] = {kind, data, mode, volume_of(name)};
    g_names[name] = id;
    return id;
}

os_handle open_handle(int id, const std::string& name, bool readable, bool writable, bool lock = false) {
    const os_handle h = g_next_handle++;
    g_handles[h] = {id, 0, readable, writable, lock, name};
    g_handle_world[h] = g_world;
    return h;
}

// Every call comes in here: it is counted and logged, and the plan may end
// the process now, once the call is made, or fail it (true, errno set).
bool enter(const char* function, const std::string& what) {
    if (g_dead) {
        g_errno = EIO;
        return true;
    }
    ++g_count;
    g_calls.push_back(std::string(function) + (what.empty() ? "" : " " + what));
    g_fail_leaving = false;
    const fault* f = nullptr;
    for (const fault& each : g_faults) {
        if (each.kind != fault_kind::none && each.at == g_count) f = &each;
    }
    if (!f) return false;
    ++g_reached;
    switch (f->kind) {
    case fault_kind::fail_leaving:
        g_fail_leaving = true;
        g_errno = f->error;
        return true;
    case fault_kind::fail:
        g_errno = f->error;
        return true;
    case fault_kind::meddle:
        f->act();
        return false;
    case fault_kind::kill_before:
        throw killed{};
    case fault_kind::kill_after:
        g_kill_on_return = true;
        return false;
    case fault_kind::none:
        break;
    }
    return false;
}

// A handle is logged by the name it was opened with.
// A handle of an earlier world, or of a process that died: gone with it,
// and no call of this one.
bool stale(os_handle h) {
    auto it = g_handle_world.find(h);
    if (it == g_handle_world.end() || it->second == g_world) return false;
    g_errno = EBADF;
    return true;
}

std::string handle_name(os_handle h) {
    auto it = g_handles.find(h);
    return it == g_handles.end() ? "(closed)" : it->second.name;
}

template <class T>
T leave(T value) {
    if (g_kill_on_return) {
        g_kill_on_return = false;
        throw killed{};
    }
    return value;
}

template <class T>
T failure(int error, T value) {
    g_errno = error;
    return leave(value);
}

// A handle of this world that is closed, or never was.
template <class T>
T bad_handle(T value) {
    ++g_bad_handle_uses;
    return failure(EBADF, value);
}

bool rename_over(const char* function, const char* from, const char* to) {
    if (enter(function, std::string(from) + " " + to)) return leave(false);
    int from_id, to_id;
    // rename(2) moves and replaces entries: a symbolic link is never followed.
    node* f = find_entry(from, &from_id);
    if (!f) return failure(ENOENT, false);
    if (volume_of(to) != f->volume) return failure(EXDEV, false);
    if (refusing(from) || refusing(to)) return failure(EACCES, false);
    if (node* t = find_entry(to, &to_id)) {
        // Two names of one file: rename(2) does nothing, and os_rename_over
        // then removes `from` itself.
        if (to_id == from_id) {
            g_names.erase(from);
            return leave(true);
        }
        if (t->kind == node_kind::dir && f->kind != node_kind::dir) return failure(EISDIR, false);
        if (t->kind != node_kind::dir && f->kind == node_kind::dir) return failure(ENOTDIR, false);
    }
    g_names[to] = from_id;
    g_names.erase(from);
    return leave(true);
}

}  // namespace

void reset() {
    g_nodes.clear();
    g_names.clear();
    g_handles.clear();
    ++g_world;
    g_bad_handle_uses = 0;
    g_interrupts_held = g_unheld_changes = g_unlocked_changes = 0;
    g_folder_volume.clear();
    g_volumes.clear();
    g_refusing.clear();
    g_pid = 1;
    g_faults.clear();
    g_reached = 0;
    g_kill_on_return = g_dead = g_fail_leaving = false;
    g_count = 0;
    g_calls.clear();
    g_errno = 0;
}

void set_volume(const std::string& folder, int number, const volume& v) {
    g_folder_volume[folder] = number;
    g_volumes[number] = v;
}
void set_volume_kind(int number, const volume& v) { g_volumes[number] = v; }

void put_file(const std::string& name, const std::string& data, int mode) {
    make_node(node_kind::file, name, data, mode);
}
void put_dir(const std::string& name) { make_node(node_kind::dir, name, "", 0755); }
void put_device(const std::string& name) { make_node(node_kind::device, name, "", 0666); }
void put_link(const std::string& name, const std::string& existing) { g_names[name] = g_names.at(existing); }
void put_symlink(const std::string& name, const std::string& target) {
    make_node(node_kind::symlink, name, target, 0777);
}
void refuse_entries(const std::string& folder) { g_refusing.insert(folder); }
void remove_name(const std::string& name) { g_names.erase(name); }
void set_process_id(unsigned long id) { g_pid = id; }

void plan(const std::vector<fault>& faults) {
    g_faults = faults;
    g_reached = 0;
}
bool faults_reached() { return g_reached == g_faults.size(); }
bool failed(int call) {
    for (const fault& f : g_faults) {
        if (f.kind == fault_kind::fail && f.at == call && call <= g_count) return true;
    }
    return false;
}
const std::vector<std::string>& calls() { return g_calls; }

std::vector<int> errors_of(const std::string& call) {
    // os_same_file cannot say that it could not tell: a stat that fails on the
    // names the run has just made is left out.
    // A folder's lock that cannot be had leaves the run unlocked, as on a
    // file system without locks: nothing else to tell.
    if (call == "os_unlock" || call == "os_same_file" || call == "os_lock_folder") return {};
    // A volume without the swap makes the rename the way.
    if (call == "os_exchange") return {EIO, EINVAL};
    // A folder that takes no new file makes the temporary file go elsewhere.
    if (call == "os_create_new") return {EIO, EACCES};
    // A file system without links, or one that keeps them to the owner.
    if (call == "os_link_new") return {EIO, EPERM, EMLINK};
    return {EIO};
}

std::map<std::string, view> names() {
    std::map<std::string, view> all;
    for (const auto& n : g_names) {
        const node& f = g_nodes[n.second];
        all[n.first] = {n.second, f.kind, f.data, f.mode};
    }
    return all;
}

int open_handles() {
    int n = 0;
    for (const auto& h : g_handles) n += h.second.lock ? 0 : 1;
    return n;
}

int locks_held() {
    int n = 0;
    for (const auto& h : g_handles) n += h.second.lock ? 1 : 0;
    return n;
}

int bad_handle_uses() { return g_bad_handle_uses; }

void die() {
    g_handles.clear();
    ++g_world;
    g_kill_on_return = false;
    g_dead = true;
}
void revive() { g_dead = false; }

int unheld_changes() { return g_unheld_changes; }
int unlocked_changes() { return g_unlocked_changes; }

}  // namespace memory_fs

using namespace memory_fs;
using posix_os::create_status_of;
using posix_os::link_status_of;
using posix_os::rename_status_of;

// ---- Byte I/O -------------------------------------------------------------

void os_init() {}
os_handle os_stdin() { return 0; }
os_handle os_stdout() { return 1; }
bool os_is_terminal(os_handle) { return false; }
bool os_may_wait(os_handle) { return false; }
bool os_read_would_wait(os_handle) { return false; }
void os_grow_pipe(os_handle, size_t) {}

os_handle os_open_read(const char* name) {
    if (enter("os_open_read", name)) return leave(no_handle);
    int id;
    node* f = find(name, &id);
    if (!f) return failure(ENOENT, no_handle);
    if (f->kind == node_kind::dir) return failure(EISDIR, no_handle);
    return leave(open_handle(id, name, true, false));
}

namespace {

// A name made, moved or removed while a signal could find the list a step
// behind, or while no run's turn was held.
void note_change() {
    if (g_dead) return;
    if (memory_fs::g_interrupts_held == 0) ++memory_fs::g_unheld_changes;
    bool locked = false;
    for (const auto& h : g_handles) locked = locked || (h.second.lock && h.second.node < 0);
    if (!locked) ++g_unlocked_changes;
}

}  // namespace

os_handle os_open_write(const char* name, os_handle reading, bool* is_read) {
    if (enter("os_open_write", name)) return leave(no_handle);
    int id;
    node* f = find(name, &id);
    handle* r = find(reading);
    if (!f) {
        if (refusing(name)) return failure(EACCES, no_handle);
        id = make_node(node_kind::file, name, "", 0644);
    } else if (f->kind == node_kind::dir) {
        return failure(EISDIR, no_handle);
    } else if (r && r->node == id) {
        if (is_read) *is_read = true;
        return failure(EBUSY, no_handle);
    } else {
        f->data.clear();
    }
    return leave(open_handle(id, name, false, true));
}

open_status os_open_locked(const char* name, os_handle* h, os_handle* lock) {
    if (enter("os_open_locked", name)) return leave(open_status::failed);
    int id;
    node* f = find(name, &id);
    if (!f) return failure(ENOENT, open_status::failed);
    if (f->kind == node_kind::dir) return failure(EISDIR, open_status::failed);
    if (f->kind == node_kind::device) return leave(open_status::not_regular);
    *h = open_handle(id, name, true, false);
    *lock = open_handle(id, name, false, false, true);
    return leave(open_status::opened);
}

void os_unlock(os_handle lock) {
    if (lock == no_handle || stale(lock) || enter("os_unlock", handle_name(lock))) return;
    if (g_handles.erase(lock) == 0) bad_handle(0);
    leave(0);
}

bool os_handle_id(os_handle h, os_file_id* id) {
    if (stale(h)) return false;
    if (enter("os_handle_id", handle_name(h))) return leave(false);
    handle* o = find(h);
    if (!o) return bad_handle(false);
    *id = {static_cast<uint64_t>(g_nodes[o->node].volume), static_cast<uint64_t>(o->node)};
    return leave(true);
}

namespace {

bool is_file(int id, const os_file_id& file) {
    return static_cast<uint64_t>(g_nodes[id].volume) == file.volume && static_cast<uint64_t>(id) == file.index;
}

}  // namespace

bool os_names_file(const char* name, const os_file_id& file) {
    if (enter("os_names_file", name)) return leave(false);
    int id;
    return leave(find(name, &id) != nullptr && is_file(id, file));
}

create_status os_create_new(const char* name, os_handle* h) {
    note_change();
    if (enter("os_create_new", name)) return leave(create_status_of(g_errno));
    // O_EXCL | O_NOFOLLOW: any entry, a dangling symbolic link too, is taken.
    if (find_entry(name)) return failure(EEXIST, create_status::name_taken);
    if (refusing(name)) return failure(EACCES, create_status::refused);
    *h = open_handle(make_node(node_kind::file, name, "", 0600), name, false, true);
    return leave(create_status::created);
}

long os_read(os_handle h, void* buf, size_t n) {
    if (stale(h)) return -1;
    if (enter("os_read", handle_name(h))) return leave(-1L);
    handle* o = find(h);
    if (!o || !o->readable) return bad_handle(-1L);
    const std::string& data = g_nodes[o->node].data;
    size_t got = o->pos < data.size() ? data.size() - o->pos : 0;
    if (got > n) got = n;
    if (got) std::memcpy(buf, data.data() + o->pos, got);
    o->pos += got;
    return leave(static_cast<long>(got));
}

namespace {

bool write_at(os_handle h, const std::string& bytes) {
    handle* o = find(h);
    if (!o || !o->writable) return bad_handle(false);
    std::string& data = g_nodes[o->node].data;
    if (data.size() < o->pos) data.resize(o->pos);
    data.replace(o->pos, bytes.size(), bytes);
    o->pos += bytes.size();
    return leave(true);
}

}  // namespace

bool os_write(os_handle h, const void* buf, size_t n) {
    if (stale(h)) return false;
    if (enter("os_write", handle_name(h))) return leave(false);
    return write_at(h, std::string(static_cast<const char*>(buf), n));
}

bool os_write_spans(os_handle h, const byte_span* spans, int count) {
    if (stale(h)) return false;
    if (enter("os_write_spans", handle_name(h))) return leave(false);
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes.append(reinterpret_cast<const char*>(spans[i].p), spans[i].n);
    return write_at(h, bytes);
}

size_t os_span_min(os_handle) { return 64; }

bool os_sync(os_handle h) {
    if (stale(h)) return false;
    if (enter("os_sync", handle_name(h))) return leave(false);
    if (!find(h)) return bad_handle(false);
    return leave(true);
}

bool os_rewind(os_handle h) {
    if (stale(h)) return false;
    if (enter("os_rewind", handle_name(h))) return leave(false);
    handle* o = find(h);
    if (!o) return bad_handle(false);
    o->pos = 0;
    return leave(true);
}

bool os_close(os_handle h) {
    if (stale(h)) return false;
    // A close that fails still closes, as on Linux.
    const bool failed = enter("os_close", handle_name(h));
    if (g_dead) return false;
    const bool known = g_handles.erase(h) > 0;
    if (failed) return leave(false);
    return known ? leave(true) : bad_handle(false);
}

bool os_copy_owner_mode(os_handle from, os_handle to) {
    if (stale(from) || stale(to)) return false;
    if (enter("os_copy_owner_mode", handle_name(from) + " " + handle_name(to))) return leave(false);
    handle* a = find(from);
    handle* b = find(to);
    if (!a || !b) return bad_handle(false);
    g_nodes[b->node].mode = g_nodes[a->node].mode;
    return leave(true);
}


void os_exit(int) { std::abort(); }
unsigned long os_process_id() { return g_pid; }
int os_last_error() { return g_errno; }
void os_set_last_error(int error) { g_errno = error; }

// ---- File operations --------------------------------------------------------

bool os_remove(const char* name, const char*) {
    note_change();
    if (enter("os_remove", name)) return leave(false);
    // unlink(2): the entry itself.
    node* f = find_entry(name);
    if (!f) return leave(true);
    if (f->kind == node_kind::dir) return failure(EISDIR, false);
    if (refusing(name)) return failure(EACCES, false);
    g_names.erase(name);
    return leave(true);
}

bool os_may_move(const char* name) {
    if (enter("os_may_move", name)) return leave(false);
    return leave(true);
}

bool os_may_replace(const char* name, os_handle*) {
    if (enter("os_may_replace", name)) return leave(false);
    return leave(true);
}

// No signal comes here; the holds only nest, and are counted.
void os_on_interrupt(void (*)()) {}
void os_hold_interrupts() { ++memory_fs::g_interrupts_held; }
void os_release_interrupts() { --memory_fs::g_interrupts_held; }

bool os_is_directory(const char* name) {
    if (enter("os_is_directory", name)) return leave(false);
    node* f = find_entry(name);
    return leave(f && f->kind == node_kind::dir);
}

bool os_name_fits(const char*) { return true; }

bool os_same_file(const char* a, const char* b) {
    if (enter("os_same_file", std::string(a) + " " + b)) return leave(false);
    int ia, ib;
    if (!find(a, &ia) || !find(b, &ib)) return failure(ENOENT, false);
    return leave(ia == ib);
}

bool os_same_entry(const char* a, const char* b) {
    if (enter("os_same_entry", std::string(a) + " " + b)) return leave(false);
    int ia, ib;
    if (!find_entry(a, &ia) || !find_entry(b, &ib)) return failure(ENOENT, false);
    return leave(ia == ib);
}

move_status os_rename_new(const char* from, const char* to) {
    note_change();
    if (enter("os_rename_new", std::string(from) + " " + to)) {
        // The claim made, the rename failed, and the claim's removal too.
        node* f = find_entry(from);
        if (g_fail_leaving && f && f->volume == volume_of(to) && !find_entry(to) &&
            !volume_kind(volume_of(to)).refusing_rename && !refusing(to)) {
            const int error = g_errno;
            make_node(node_kind::file, to, "", 0600);
            return failure(error, move_status::left);
        }
        return leave(rename_status_of(g_errno));
    }
    int id;
    node* f = find_entry(from, &id);
    if (!f) return failure(ENOENT, move_status::absent);
    const int vol = volume_of(to);
    if (vol != f->volume) return failure(EXDEV, move_status::other_volume);
    if (find_entry(to)) return failure(EEXIST, move_status::name_taken);
    if (refusing(from) || refusing(to)) return failure(EACCES, move_status::failed);
    // Without a rename that refuses, the name is claimed by a new empty file
    // first, then renamed over: the same end, through another entry.
    if (!volume_kind(vol).refusing_rename) make_node(node_kind::file, to, "", 0600);
    g_names[to] = id;
    g_names.erase(from);
    return leave(move_status::done);
}

namespace {

// A second name of the file `id`, made as link(2) makes it.
move_status link_node(int id, const char* new_name) {
    const node& f = g_nodes[id];
    if (f.kind == node_kind::dir) return failure(EPERM, move_status::unsupported);
    const int vol = volume_of(new_name);
    if (vol != f.volume) return failure(EXDEV, move_status::other_volume);
    if (find_entry(new_name)) return failure(EEXIST, move_status::name_taken);
    if (!volume_kind(vol).links) return failure(EPERM, move_status::unsupported);
    if (refusing(new_name)) return failure(EACCES, move_status::failed);
    g_names[new_name] = id;
    return leave(move_status::done);
}

}  // namespace

bool os_rename_over(const char* from, const char* to, const char*) {
    note_change();
    return rename_over("os_rename_over", from, to);
}

bool os_put_in_place(const char* from, const char* to, const char*) {
    note_change();
    return rename_over("os_put_in_place", from, to);
}

move_status os_link_new(const char* existing, const char* new_name) {
    note_change();
    if (enter("os_link_new", std::string(existing) + " " + new_name)) return leave(link_status_of(g_errno));
    // link(2) on Linux links a symbolic link itself.
    int id;
    if (!find_entry(existing, &id)) return failure(ENOENT, move_status::absent);
    return link_node(id, new_name);
}

move_status os_link_held(os_handle h, const char* name, const char* new_name) {
    note_change();
    if (stale(h)) return move_status::failed;
    // Through /proc/self/fd: the open file, whatever `name` designates now.
    if (enter("os_link_held", handle_name(h) + " " + new_name)) return leave(link_status_of(g_errno));
    (void)name;
    handle* o = find(h);
    if (!o) return bad_handle(move_status::failed);
    return link_node(o->node, new_name);
}

// ---- Turns, and an act that leaves no gap after the look -------------------

os_handle os_lock_folder(const char* name) {
    const std::string folder = folder_of(name);
    if (enter("os_lock_folder", folder.empty() ? "." : folder)) return leave(no_handle);
    return leave(open_handle(-1, folder, false, false, true));
}

bool os_name_id(const char* name, os_file_id* file) {
    if (enter("os_name_id", name)) return leave(false);
    int id;
    if (!find(name, &id)) return failure(ENOENT, false);
    *file = {static_cast<uint64_t>(g_nodes[id].volume), static_cast<uint64_t>(id)};
    return leave(true);
}

namespace {

move_status exchange_status(int error) {
    if (error == ENOENT) return move_status::absent;
    return error == EINVAL ? move_status::unsupported : move_status::failed;
}

}  // namespace

move_status os_exchange(const char* a, const char* b) {
    note_change();
    if (enter("os_exchange", std::string(a) + " " + b)) return leave(exchange_status(g_errno));
    int ia, ib;
    node* na = find_entry(a, &ia);
    node* nb = find_entry(b, &ib);
    if (!na || !nb) return failure(ENOENT, move_status::absent);
    if (na->volume != nb->volume || volume_of(a) != volume_of(b)) return failure(EXDEV, move_status::failed);
    if (!volume_kind(volume_of(a)).exchange) return failure(EINVAL, move_status::unsupported);
    if (refusing(a) || refusing(b)) return failure(EACCES, move_status::failed);
    g_names[a] = ib;
    g_names[b] = ia;
    return leave(move_status::done);
}

void os_on_exit(void (*)(int)) {}
