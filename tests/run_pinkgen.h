// Runs pinkgen as a process in a folder of its own, as a user would.
#pragma once

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its
// contents when the value goes.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path;
};

struct RunOptions {
    mode_t umask = 022;
    rlim_t file_size_limit = RLIM_INFINITY;   // with SIGXFSZ ignored, a write past it fails (EFBIG)
    std::string stdout_path;                  // empty: a capture file outside the run's folder
    bool close_stdout = false;                // start with standard output closed
};

struct RunResult {
    int status = -1;   // as waitpid gives it
    std::string out;   // empty when standard output went to stdout_path
    std::string err;
};

// Starts pinkgen in `folder`; the caller waits for the returned process.
pid_t start_pinkgen(const std::string& folder, const RunOptions& options, const std::string& capture_prefix);

// Runs pinkgen in `folder` to its end.
RunResult run_pinkgen(const std::string& folder, const RunOptions& options = {});

std::string read_file(const std::string& path);
std::vector<std::string> folder_entries(const std::string& folder);
std::string sha256_of(const std::string& path);
