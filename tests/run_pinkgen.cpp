// SPDX-License-Identifier: MIT
#include "run_pinkgen.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <ftw.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// mkdtemp replaces the six X's in place, so the buffer handed to it has to be writable, and path
// takes the name it made. An empty TMPDIR counts as unset and falls back to /tmp.
TempFolder::TempFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pinkgen-test.XXXXXX";
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path = pattern;
}

TempFolder::~TempFolder()
{
    // FTW_DEPTH visits a folder's contents before the folder itself, which remove could not delete
    // while it still held entries. FTW_PHYS keeps the walk from following symbolic links, so a
    // link is removed and its target stays.
    nftw(
        path.c_str(), [](const char* name, const struct stat*, int, struct FTW*) { return remove(name); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

bool can_inject_faults()
{
    return std::string(PINKGEN_EMULATOR).empty() && std::string(FAULT_LIBRARY_PATH) != "";
}

namespace {

constexpr uid_t NOBODY = 65534;

} // namespace

// Without root there is nothing to drop, so the answer is true at once. As root, it walks from the
// program up through its parent folders: /a/b/pinkgen, /a/b, /a, then the empty string, which ends
// the loop. Each must carry the execute bit for others, which lets a file run and a folder be
// passed through. The reason is written only when the answer is false.
bool can_run_unprivileged(std::string* reason)
{
    if (geteuid() != 0)
        return true;
    std::string path = PINKGEN_PATH;
    while (!path.empty()) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            *reason = path + " is out of reach of user nobody";
            return false;
        }
        path = path.substr(0, path.find_last_of('/'));
    }
    return true;
}

bool capabilities_required()
{
    const char* required = std::getenv("PINKGEN_REQUIRE_TOOLS");
    return required && *required;
}

namespace {

// A mount namespace of the calling process's own, with "/" and every mount
// under it private: no mount propagates to or from the machine's. Where "/"
// is no mount point (a chroot) it cannot be made private, and only the
// mount at `fallback`, when that is a mount point, and those under it are:
// a mount made elsewhere could still propagate.
bool unshare_mounts(const char* fallback)
{
    if (unshare(CLONE_NEWNS) != 0)
        return false;
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ||
           (fallback && mount(nullptr, fallback, nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
}

// In the child: a mount namespace of its own, with an empty tmpfs over /proc.
bool hide_proc()
{
    return unshare_mounts("/proc") && mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// The test process's own mount namespace, made once: 0 where "/" and every
// mount are private in it, else the errno of the refusal.
int unshare_test_mounts()
{
    static const int error = unshare(CLONE_NEWNS) != 0                                            ? errno
                             : mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ? errno
                                                                                                : 0;
    return error;
}

// A path of /proc/self/mountinfo, whose blanks and backslashes are octal escapes.
std::string unescape_mount_path(const std::string& escaped)
{
    std::string path;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 3 < escaped.size()) {
            path += static_cast<char>(std::stoi(escaped.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            path += escaped[i];
        }
    }
    return path;
}

// The line of /proc/self/mountinfo of the mount that holds `path` (the one
// with the longest mount point above it), or "" where none shown holds it.
std::string holding_mount(const std::string& path, std::string* mount_point)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line, found;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        point = unescape_mount_path(point);
        const bool above = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
        if (above && point.size() >= mount_point->size()) {
            found = line;
            *mount_point = point;
        }
    }
    return found;
}

} // namespace

PrivateMounts::PrivateMounts(const std::string& folder)
{
    if (geteuid() != 0) {
        reason = "a mount namespace needs root";
        return;
    }
    const int error = unshare_test_mounts();
    if (error == 0) {
        ready = true;
        return;
    }
    if (error != EINVAL) {
        reason = std::string("this machine refuses a mount namespace: ") + std::strerror(error);
        return;
    }
    // "/" is no mount point here, as in a chroot. The folder may become one
    // of its own, bound onto itself and made private, where the mount that
    // holds it propagates nothing to other namespaces; were it shared, the
    // bind would already show outside.
    char real[PATH_MAX];
    if (!realpath(folder.c_str(), real)) {
        reason = folder + ": " + std::strerror(errno);
        return;
    }
    std::string mount_point;
    const std::string line = holding_mount(real, &mount_point);
    const std::string optional = line.substr(0, line.find(" - "));
    if (line.empty()) {
        reason = std::string("/ is not a mount point here, and /proc/self/mountinfo shows no mount that holds ") +
                 real + ", so a mount made there could show outside the test's mount namespace";
    } else if (optional.find(" shared:") != std::string::npos) {
        reason = std::string("/ is not a mount point here, and the mount at ") + mount_point + " that holds " + real +
                 " is shared, so a mount made there would show outside the test's mount namespace";
    } else if (mount(real, real, nullptr, MS_BIND, nullptr) != 0) {
        reason = std::string("binding ") + real + " onto itself: " + std::strerror(errno);
    } else {
        bound = real;
        ready = mount(nullptr, real, nullptr, MS_PRIVATE, nullptr) == 0;
        if (!ready)
            reason = std::string("making the bind of ") + real + " private: " + std::strerror(errno);
    }
}

PrivateMounts::~PrivateMounts()
{
    if (!bound.empty() && umount2(bound.c_str(), MNT_DETACH) != 0)
        ADD_FAILURE() << "could not unmount the bind of " << bound << ": " << std::strerror(errno);
}

bool runtime_needs_proc(std::string* reason)
{
    if (!std::string(PINKGEN_EMULATOR).empty()) {
        *reason = "the emulator needs /proc itself";
        return true;
    }
    if (PINKGEN_SANITIZED) {
        *reason = "the sanitizers' runtime needs /proc itself";
        return true;
    }
    return false;
}

bool can_hide_proc(std::string* reason)
{
    if (geteuid() != 0) {
        *reason = "a mount namespace needs root";
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0)
        _exit(hide_proc() && access("/proc/self", F_OK) != 0 ? 0 : 1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *reason = "this machine refuses a mount namespace with an empty /proc";
        return false;
    }
    return true;
}

pid_t start_pinkgen(const std::string& folder, const RunOptions& options, const std::string& capture_prefix)
{
    const std::string out_path = options.stdout_path.empty() ? capture_prefix + ".out" : options.stdout_path;
    const std::string err_path = capture_prefix + ".err";
    const std::string emulator = PINKGEN_EMULATOR;
    std::vector<std::string> args;
    if (options.stdout_broken_pipe || options.line_buffered_stdout)
        args = {"stdbuf", "-oL"};
    if (options.unbuffered_stdout)
        args = {"stdbuf", "-o0"};
    if (!emulator.empty())
        args.push_back(emulator);
    args.push_back(PINKGEN_PATH);
    const std::string preload = std::string("LD_PRELOAD=") + FAULT_LIBRARY_PATH;
    const std::string faults = "PINKGEN_FAULTS=" + options.faults;

    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child: only what exec needs, then exec.
    int out = -1;
    if (options.stdout_broken_pipe) {
        int ends[2];
        if (pipe(ends) != 0)
            _exit(127);
        close(ends[0]);
        out = ends[1];
    } else if (options.stdout_fd >= 0) {
        out = options.stdout_fd;
    } else {
        out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
        chdir(folder.c_str()) != 0)
        _exit(127);
    if (options.close_stdout)
        close(STDOUT_FILENO);
    umask(options.umask);
    // As a shell starts a foreground job: every signal at its default action
    // (a background job of a non-interactive shell would ignore INT and
    // QUIT), none blocked.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        std::signal(signal_number, SIG_DFL);
    if (options.ignore_sigpipe)
        std::signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const struct rlimit file_size = {options.file_size_limit, options.file_size_limit};
    const struct rlimit no_core = {0, 0};
    if (setrlimit(RLIMIT_FSIZE, &file_size) != 0 || setrlimit(RLIMIT_CORE, &no_core) != 0)
        _exit(127);
    if (options.stack_limit != RLIM_INFINITY) {
        const struct rlimit stack = {options.stack_limit, options.stack_limit};
        if (setrlimit(RLIMIT_STACK, &stack) != 0)
            _exit(127);
    }
    if (options.without_proc && !hide_proc())
        _exit(127);
    if (options.as_unprivileged_user && geteuid() == 0 && (setgroups(0, nullptr) != 0 ||
                                                            setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
        _exit(127);
    if (!options.faults.empty()) {
        putenv(const_cast<char*>(preload.c_str()));
        putenv(const_cast<char*>(faults.c_str()));
    }
    // The sanitizers' runtime wants to come first; the fault library and
    // stdbuf's preload only wrap a few calls.
    putenv(const_cast<char*>("ASAN_OPTIONS=verify_asan_link_order=0"));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Last: the child's own capture files are open above the limit.
    if (options.open_files_limit != RLIM_INFINITY) {
        close(out);
        close(err);
        const struct rlimit open_files = {options.open_files_limit, options.open_files_limit};
        if (setrlimit(RLIMIT_NOFILE, &open_files) != 0)
            _exit(127);
    }
    // Last too: nothing above may then fail to allocate.
    if (options.address_space_limit != RLIM_INFINITY) {
        const struct rlimit address_space = {options.address_space_limit, options.address_space_limit};
        if (setrlimit(RLIMIT_AS, &address_space) != 0)
            _exit(127);
    }
    execvp(argv[0], argv.data());  // stdbuf and the emulator, if any, are found on PATH
    _exit(127);
}

RunResult run_pinkgen(const std::string& folder, const RunOptions& options)
{
    // The prefix names files beside the folder, not in it, so a listing of the run's folder does
    // not show them.
    const std::string prefix = folder + ".capture";
    RunResult result;
    const pid_t pid = start_pinkgen(folder, options, prefix);
    if (pid < 0 || waitpid(pid, &result.status, 0) != pid)
        ADD_FAILURE() << "could not run pinkgen";
    // With a broken pipe no .out file is created, and read_file then gives an empty string.
    if (options.stdout_path.empty() && options.stdout_fd < 0)
        result.out = read_file(prefix + ".out");
    result.err = read_file(prefix + ".err");
    std::remove((prefix + ".out").c_str());
    std::remove((prefix + ".err").c_str());
    return result;
}

// A file that cannot be opened reads as empty, with no failure reported.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A process that has gone has no descriptor folder to list, so the answer is false; a descriptor
// closed between the listing and readlink is skipped.
bool is_writing_output(pid_t pid)
{
    const std::string fd_folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& name : folder_entries(fd_folder)) {
        char target[4096];
        const ssize_t length = readlink((fd_folder + "/" + name).c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        // readlink does not terminate the string, so its length is passed along.
        const std::string link(target, static_cast<std::size_t>(length));
        if (link.find("(deleted)") != std::string::npos || link.find("/.pink3.wav.") != std::string::npos)
            return true;
    }
    return false;
}

std::vector<std::string> folder_entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives no particular order; sorting lets callers compare lists directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::string sha256_of(const std::string& path)
{
    const std::string command = std::string("\"") + CMAKE_COMMAND_PATH + "\" -E sha256sum \"" + path + "\"";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char digest[65] = {};
    // The digest is the first 64 characters printed, ahead of the file name. If the command fails,
    // fewer arrive and the result is shorter.
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    pclose(pipe);
    return std::string(digest, got);
}

std::string pinned_sha256()
{
    return read_file(PINNED_SHA256_PATH).substr(0, 64);
}
