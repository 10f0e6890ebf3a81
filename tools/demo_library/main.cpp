// brindlecast-demo-library: serves the demo catalogue on 127.0.0.1, the
// resource library over HTTP and the document-preview server over HTTPS,
// until SIGINT or SIGTERM.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include <pthread.h>

#include "demo_catalogue.h"
#include "demo_server.h"

namespace {

constexpr const char* kUsage =
    "usage: brindlecast-demo-library [--resource-port PORT] [--preview-port PORT] [--print-ready]\n"
    "       [--cert FILE] [--key FILE] [--answer-delay-ms MS]\n";

// Port 0 takes any free port; the ready line tells which.
bool parse_port(const std::string& text, int& port) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

// A delay for every answer, as a slow link would add: up to a minute.
bool parse_delay(const std::string& text, int& delay_ms) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 60000) return false;
    delay_ms = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals first, before any thread exists, so that every
    // thread inherits the mask and only sigwait below ever sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // TLS writes go through write(2): a client that hangs up mid-file would
    // otherwise end the whole server with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    int resource_port = 18080;
    int preview_port = 18443;
    bool print_ready = false;
    int answer_delay_ms = 0;
    std::error_code no_program_path;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", no_program_path);
    const brindlecast::demo::DemoCredentials found =
        brindlecast::demo::demo_credentials_for(no_program_path ? std::filesystem::path() : program.parent_path());
    std::string cert = found.certificate;
    std::string key = found.key;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--resource-port" && has_value && parse_port(argv[i + 1], resource_port)) {
            ++i;
        } else if (arg == "--preview-port" && has_value && parse_port(argv[i + 1], preview_port)) {
            ++i;
        } else if (arg == "--answer-delay-ms" && has_value && parse_delay(argv[i + 1], answer_delay_ms)) {
            ++i;
        } else if (arg == "--cert" && has_value) {
            cert = argv[++i];
        } else if (arg == "--key" && has_value) {
            key = argv[++i];
        } else if (arg == "--print-ready") {
            print_ready = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }

    brindlecast::demo::DemoServer server(brindlecast::demo::demo_catalogue(), resource_port, preview_port, cert, key);
    server.library().set_answer_delay(std::chrono::milliseconds(answer_delay_ms));
    if (!server.start()) {
        std::cerr << "brindlecast-demo-library: " << server.error() << "\n";
        return 1;
    }
    if (print_ready) {
        std::cout << "ready " << server.resource_origin() << " " << server.preview_origin() << std::endl;
    }

    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
    return 0;
}
