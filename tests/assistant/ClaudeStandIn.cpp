// A stand-in for the claude CLI that plays a script, so the runner can be
// tested against exact byte streams. The script file (CLAUDE_STANDIN_SCRIPT)
// has one step a line; texts take the escapes \n, \\ and \xHH.
//   out TEXT        write TEXT and a line feed on standard output
//   raw TEXT        write TEXT alone on standard output
//   err TEXT        write TEXT on standard error
//   errbulk BYTES   write that many bytes of text lines on standard error
//   outbulk LINE N  write LINE and a line feed N times on standard output,
//                   in large blocks
//   outeach LINE N  the same with one write per line, as a line-buffered
//                   producer does
//   rawbulk BYTES   write that many bytes on standard output, no line feed
//   sleep MS        pause
//   record FILE     read standard input to its end, then write the command
//                   line, working folder, PATH and input to FILE as JSON, with
//                   the text and mode of the --system-prompt-file
//   holder PIDFILE  leave a grandchild that keeps both outputs open
//   signal N        raise signal N
//   pid FILE        write the process id to FILE
//   spawned FILE    add the process id to FILE, a line each
//   closeout        close standard output
//   waitinput MS    as claude does: exit with status 1 and a message unless
//                   standard input brings something within MS
//   ignoreterm      ignore the termination signal from now on
//   exit N          exit with status N (the default at the end is 0)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n') {
            out += '\n';
        } else if (next == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += next;
        }
    }
    return out;
}

void writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::exit(3);
        done += static_cast<size_t>(n);
    }
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void record(const std::string& file, int argc, char** argv)
{
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    const char* path = std::getenv("PATH");
    std::string prompt;
    int promptMode = -1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) != "--system-prompt-file")
            continue;
        std::ifstream file(argv[i + 1], std::ios::binary);
        prompt.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        struct stat info {};
        if (::stat(argv[i + 1], &info) == 0)
            promptMode = static_cast<int>(info.st_mode & 07777);
    }
    std::string json = "{\"args\":[";
    for (int i = 1; i < argc; ++i)
        json += (i > 1 ? "," : "") + jsonString(argv[i]);
    json += "],\"cwd\":" + jsonString(cwd) + ",\"path\":" + jsonString(path ? path : "")
        + ",\"stdin\":" + jsonString(input) + ",\"prompt\":" + jsonString(prompt)
        + ",\"promptMode\":" + std::to_string(promptMode) + "}";
    std::ofstream(file) << json;
}

void leaveHolder(const std::string& pidFile)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::sleep(60);
        std::_Exit(0);
    }
    std::ofstream(pidFile) << pid;
}

} // namespace

int main(int argc, char** argv)
{
    const char* scriptPath = std::getenv("CLAUDE_STANDIN_SCRIPT");
    if (!scriptPath) {
        std::cerr << "CLAUDE_STANDIN_SCRIPT is not set\n";
        return 64;
    }
    std::ifstream script(scriptPath);
    std::string line;
    while (std::getline(script, line)) {
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (verb == "out") {
            writeAll(1, unescape(rest) + "\n");
        } else if (verb == "raw") {
            writeAll(1, unescape(rest));
        } else if (verb == "err") {
            writeAll(2, unescape(rest));
        } else if (verb == "errbulk") {
            const std::string chunk = std::string(1023, 'e') + "\n";
            for (long left = std::stol(rest); left > 0; left -= static_cast<long>(chunk.size()))
                writeAll(2, chunk.substr(0, static_cast<size_t>(std::min<long>(left, chunk.size()))));
        } else if (verb == "rawbulk") {
            const std::string chunk(65536, 'x');
            for (long left = std::stol(rest); left > 0; left -= static_cast<long>(chunk.size()))
                writeAll(1, chunk.substr(0, static_cast<size_t>(std::min<long>(left, chunk.size()))));
        } else if (verb == "outeach") {
            const auto cut = rest.rfind(' ');
            const std::string one = unescape(rest.substr(0, cut)) + "\n";
            for (long n = std::stol(rest.substr(cut + 1)); n > 0; --n)
                writeAll(1, one);
        } else if (verb == "outbulk") {
            const auto cut = rest.rfind(' ');
            std::string block;
            const std::string one = unescape(rest.substr(0, cut)) + "\n";
            for (long n = std::stol(rest.substr(cut + 1)); n > 0; --n) {
                block += one;
                if (block.size() > 60000) {
                    writeAll(1, block);
                    block.clear();
                }
            }
            writeAll(1, block);
        } else if (verb == "sleep") {
            ::usleep(static_cast<useconds_t>(std::stol(rest)) * 1000);
        } else if (verb == "record") {
            record(rest, argc, argv);
        } else if (verb == "holder") {
            leaveHolder(rest);
        } else if (verb == "pid") {
            std::ofstream(rest) << ::getpid();
        } else if (verb == "spawned") {
            std::ofstream(rest, std::ios::app) << ::getpid() << '\n';
        } else if (verb == "waitinput") {
            pollfd input{0, POLLIN, 0};
            if (::poll(&input, 1, std::stoi(rest)) <= 0) {
                writeAll(2, "Error: Input must be provided either through stdin or as a prompt argument\n");
                return 1;
            }
        } else if (verb == "closeout") {
            ::close(1);
        } else if (verb == "ignoreterm") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (verb == "signal") {
            std::raise(std::stoi(rest));
        } else if (verb == "exit") {
            return std::stoi(rest);
        }
    }
    return 0;
}
