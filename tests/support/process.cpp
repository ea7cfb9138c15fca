/*
 * Runs other programs as children whose three standard streams share one socket to the tests.
 * wait_for moves what arrives into `output` and remembers how far it has matched; exit_status
 * collects the ended child once. run_command and run_checked take a child through both steps, and
 * the scratch functions give programs a place for their files.
 */
#include "tests/support/process.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <utility>

std::string shell_text(const command& words) {
    std::string text;
    for (const std::string& word : words) {
        text += word.find_first_of(" \"$;") == std::string::npos ? word + " " : "'" + word + "' ";
    }
    return text;
}

child_process::child_process(const command& words) {
    std::vector<char*> arguments;
    for (const std::string& word : words) {
        arguments.push_back(const_cast<char*>(word.c_str()));
    }
    arguments.push_back(nullptr);
    int ends[2];
    // The close-on-exec flag keeps these descriptors out of the new program; the dup2 copies lack
    // it and stay open.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error("cannot connect to " + words[0]);
    }
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            dup2(ends[1], stream);
        }
        execvp(arguments[0], arguments.data());
        // Standard error is the socket by now, so the message lands in the parent's `output`.
        perror(arguments[0]);
        _exit(127);
    }
    // If the parent kept this end open too, its reads would never reach the end of the output.
    close(ends[1]);
    socket_ = ends[0];
}

child_process::~child_process() {
    // After exit_status pid_ is 0, and kill would then signal the tests' own process group.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        exit_status();
    }
    close(socket_);
}

bool child_process::wait_for(const std::string& text, std::chrono::seconds limit) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + limit;
    while (text.empty() || output.find(text, matched_) == std::string::npos) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        pollfd readable = {socket_, POLLIN, 0};
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t count = read(socket_, buffer, sizeof(buffer));
        if (count <= 0) {
            return text.empty();
        }
        std::remove_copy(buffer, buffer + count, std::back_inserter(output), '\r');
    }
    // The next search starts behind this match. After a failure matched_ stays, and the same
    // output is searched again.
    matched_ = output.find(text, matched_) + text.size();
    return true;
}

void child_process::type(const std::string& text) const {
    // The flag turns writing to an ended program into an error instead of a SIGPIPE that ends the
    // tests.
    send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
}

int child_process::exit_status() {
    int status = 0;
    // Clearing pid_ makes a second call return -1 and keeps the destructor from signalling a
    // number that may have been reused.
    const bool ended = pid_ > 0 && waitpid(std::exchange(pid_, 0), &status, 0) > 0;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

command_result run_command(const command& words) {
    child_process child(words);
    const bool ended = child.wait_for("", std::chrono::minutes(10));
    return {ended ? child.exit_status() : -1, child.output};
}

std::string run_checked(const command& words) {
    const command_result result = run_command(words);
    if (result.status != 0) {
        throw std::runtime_error(shell_text(words) + "failed:\n" + result.output);
    }
    return result.output;
}

std::string scratch_path(const std::string& name) {
    const char* folder = std::getenv("SCRATCH");
    const auto path =
        std::filesystem::absolute(folder != nullptr ? folder : "build/scratch") / name;
    std::filesystem::create_directories(path.parent_path());
    return path;
}

std::string scratch_file(const std::string& name, const bytes& data) {
    write_file(scratch_path(name), data);
    return scratch_path(name);
}
