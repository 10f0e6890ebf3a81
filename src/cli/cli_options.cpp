/*
 * Reads the arguments left to right with one index over the caller's defaults; an option that
 * takes a value consumes the next argument, whatever it looks like. --help and --version stop at
 * once and succeed, so arguments after them are never checked, while an error before them still
 * wins. Numbers go through whole_number with fixed ranges. After the loop, at least one address or
 * a batch file must be present. Each refusal returns at once, with ok false and a message in
 * error.
 */
#include "cli/cli_options.h"

#include <charconv>
#include <optional>

namespace brindlecast {
namespace {

// Enough for any network worth trying; beyond it the waits alone take hours.
constexpr int kMaxRetries = 100;

bool is_one_of(const std::string& argument, const char* short_form, const char* long_form) {
    // A null short_form matches only the long form.
    return argument == long_form || (short_form != nullptr && argument == short_form);
}

// A whole number from low to high, nothing else; nullopt otherwise.
std::optional<int> whole_number(const std::string& value, int low, int high) {
    int number = 0;
    // from_chars reads base 10 and accepts a leading '-' but not '+' or blanks. A value too large
    // for int gives an error code, so it is refused rather than wrapped.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The end check refuses trailing text: "5x" stops at 'x' and is rejected, while "007" is read
    // as 7.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || number < low ||
        number > high) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

CliParse parse_cli_arguments(const std::vector<std::string>& arguments, CliOptions defaults) {
    CliParse parse;
    parse.options = std::move(defaults);
    CliOptions& options = parse.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // For example, "-q -h" sets both quiet and help; "-h --bogus" still succeeds.
        if (is_one_of(argument, "-h", "--help")) {
            options.help = true;
            parse.ok = true;
            return parse;
        }
        if (argument == "--version") {
            options.version = true;
            parse.ok = true;
            return parse;
        }
        // Flags may repeat; setting one twice changes nothing.
        if (argument == "--no-continue") {
            options.no_continue = true;
            continue;
        }
        if (is_one_of(argument, "-q", "--quiet")) {
            options.quiet = true;
            continue;
        }
        // Everything after "--" is an address, even one starting with "-".
        if (argument == "--") {
            // The "--" itself is dropped: "-- -x" adds the address "-x".
            options.addresses.insert(options.addresses.end(), arguments.begin() + i + 1,
                                     arguments.end());
            break;
        }
        // Only these options take a value, always as the next argument; "--retries=3" is therefore
        // an unknown option.
        const bool takes_value = argument == "--retries" || is_one_of(argument, "-j", "--jobs") ||
                                 argument == "--connections" ||
                                 argument == "--resource-host" ||
                                 argument == "--preview-host" || argument == "--ca-file" ||
                                 is_one_of(argument, "-o", "--output-dir") ||
                                 is_one_of(argument, "-a", "--batch-file");
        if (!takes_value) {
            // A lone "-" is no option; as an address it simply has no identifier.
            if (argument.size() > 1 && argument[0] == '-') {
                parse.error = "unknown option " + argument;
                return parse;
            }
            options.addresses.push_back(argument);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            parse.error = argument + " needs a value";
            return parse;
        }
        // The value is taken even when it starts with "-": "-o -q" saves into a folder named "-q"
        // and leaves quiet unset.
        const std::string& value = arguments[++i];
        if (argument == "--retries") {
            const std::optional<int> retries = whole_number(value, 0, kMaxRetries);
            if (!retries) {
                parse.error = "--retries takes a whole number from 0 to " + std::to_string(kMaxRetries);
                return parse;
            }
            options.retries = *retries;
        } else if (is_one_of(argument, "-j", "--jobs")) {
            const std::optional<int> jobs = whole_number(value, 1, kMaxJobs);
            if (!jobs) {
                // The message names the option as typed, "-j" or "--jobs".
                parse.error = argument + " takes a whole number from 1 to " + std::to_string(kMaxJobs);
                return parse;
            }
            options.jobs = *jobs;
        } else if (argument == "--connections") {
            const std::optional<int> connections = whole_number(value, 1, kMaxConnections);
            if (!connections) {
                parse.error = "--connections takes a whole number from 1 to " +
                              std::to_string(kMaxConnections);
                return parse;
            }
            options.connections = *connections;
        } else if (is_one_of(argument, "-a", "--batch-file")) {
            // A batch file from the defaults counts here too, so -a is then refused.
            if (!options.batch_file.empty()) {
                parse.error = "only one batch file, please";
                return parse;
            }
            // Only the batch file refuses an empty value; the host, certificate and output options
            // keep "" as given.
            if (value.empty()) {
                parse.error = argument + " needs a value";
                return parse;
            }
            options.batch_file = value;
        } else if (argument == "--resource-host") {
            // Host and certificate values are stored unchecked; this parser does not read or
            // resolve them.
            options.resource_host = value;
        } else if (argument == "--preview-host") {
            options.preview_host = value;
        } else if (argument == "--ca-file") {
            options.ca_file = value;
        } else {
            // Only -o and --output-dir reach here, since they are the last options in the
            // takes_value set.
            options.output_dir = value;
        }
    }
    // Addresses from the defaults count. "--" with nothing after it ends up here.
    if (options.addresses.empty() && options.batch_file.empty()) {
        parse.error = "no address given";
        return parse;
    }
    parse.ok = true;
    return parse;
}

// Limits and defaults are written out as literals, not taken from kMaxJobs, kDefaultJobs,
// kMaxConnections, kMaxRetries or CliOptions, so a change to any of them needs this text changed
// too.
std::string cli_usage() {
    return "Usage: brindlecast-cli [OPTIONS] ADDRESS...\n"
           "       brindlecast-cli [OPTIONS] -a FILE\n"
           "\n"
           "Fetches the PDF and up to two videos of each case whose page address is\n"
           "given (it ends in ...cases?id=<identifier>) into the output directory,\n"
           "several entries at once, logging every step on standard output: each\n"
           "entry's log whole, in the order the addresses were given. Notices go to\n"
           "standard error, and after a batch one summary line per entry.\n"
           "\n"
           "  -a, --batch-file FILE  read addresses from FILE, one a line (\"-\": standard\n"
           "                         input); skips blank lines and lines starting with #\n"
           "  -o, --output-dir DIR   where files are saved (default: the current directory)\n"
           "  -j, --jobs N           fetch up to N entries at once, from 1 to 16\n"
           "                         (default 3; 1: one after another)\n"
           "      --connections N    fetch each file over up to N connections at once,\n"
           "                         from 1 to 16, where the server allows ranges\n"
           "                         (default 4; 1: one connection, start to end)\n"
           "      --resource-host H  resource library host[:port], reached over http://\n"
           "      --preview-host H   document-preview host[:port], reached over https://\n"
           "      --ca-file FILE     certificates (PEM) trusted for HTTPS instead of the\n"
           "                         system's store, for every host\n"
           "      --retries N        tries again after a failed download, up to N times\n"
           "                         (default 5; 0: a single try)\n"
           "      --no-continue      remove a partial file left by an earlier run and\n"
           "                         start over\n"
           "  -q, --quiet            no progress lines and no status lines\n"
           "      --version          the version and source revision\n"
           "  -h, --help             this text\n"
           "\n"
           "No entry replaces a file another entry of the run saved: the later file\n"
           "gets \" (2)\", \" (3)\", ... before its extension. Files from earlier runs are\n"
           "replaced. An identifier given twice is fetched once.\n"
           "\n"
           "On a terminal each running entry has a status line, redrawn in place, with\n"
           "its current file, the bytes received of the total, the speed and the time\n"
           "left; with one entry at a time, the progress line itself is.\n"
           "\n"
           "Exit status: 0 when every entry's PDF and videos were saved; 1 when some were\n"
           "not, or an address in a batch has no identifier; 2 for bad usage, a batch\n"
           "file that cannot be read or holds no address, or a single address without an\n"
           "identifier; 130 or 143 when stopped by SIGINT or SIGTERM (partial files are\n"
           "kept for the next run).\n"
           "\n"
           "Examples:\n"
           "  brindlecast-cli -o cases \\\n"
           "      'http://library.example.org/cases?id=ff808081769a6f150176a809d8d4049d'\n"
           "  brindlecast-cli -q --retries 2 -j 6 -a list.txt\n";
}

std::string cli_version_text(std::string_view version, std::string_view revision) {
    std::string text = "brindlecast-cli " + std::string(version);
    // When the revision is empty, the first line holds only the name and version.
    if (!revision.empty()) text += " (revision " + std::string(revision) + ")";
    return text + "\nLicense: MIT\n";
}

}  // namespace brindlecast
