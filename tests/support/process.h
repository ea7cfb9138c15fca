// Other programs, and a place for their files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/data.h"

using command = std::vector<std::string>;

// As it would be typed into a shell.
std::string shell_text(const command& words);

// Ends with this object, and also if the tests are killed.
class child_process {
public:
    explicit child_process(const command& words);
    child_process(const child_process&) = delete;
    ~child_process();

    // Collects output until the text appears behind the previous match. An empty text waits for the
    // output's end. False when that, or the time limit, comes first.
    bool wait_for(const std::string& text, std::chrono::seconds limit);
    void type(const std::string& text) const;
    int exit_status();

    std::string output;  // both streams, without carriage returns

private:
    pid_t pid_;
    int socket_;
    size_t matched_ = 0;
};

struct command_result {
    int status;
    std::string output;
};

command_result run_command(const command& words);

// Returns the output, and throws if the command fails.
std::string run_checked(const command& words);

// An absolute path in this process's scratch folder, which the caller of the tests names in SCRATCH
// and keeps after a failure.
std::string scratch_path(const std::string& name);

// Writes a file there and returns its path.
std::string scratch_file(const std::string& name, const bytes& data);
