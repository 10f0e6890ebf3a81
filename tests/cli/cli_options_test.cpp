/*
 * Unit tests for parse_cli_arguments, cli_usage and cli_version_text, run in-process with no
 * network. Each parse returns a CliParse whose ok flag, error text and options are checked. Every
 * call gets a fresh defaults() object, so a test can tell which fields an argument changed and
 * which kept the caller's values. Numeric options are probed with tables of accepted and refused
 * spellings. The usage text is checked both ways: a fixed list of options must appear in it, and
 * every long option it names must be one the parser recognises.
 */
#include "cli/cli_options.h"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace brindlecast {
namespace {

// Only the two host fields are set, to values no argument uses, so a test can see whether an
// option replaced one (resource_host) or left it alone (preview_host). Retries, jobs and
// connections keep CliOptions' own values, which later tests expect to be 5, 3 and 4 when the
// option is left out.
CliOptions defaults() {
    CliOptions d;
    d.resource_host = "res.default";
    d.preview_host = "pre.default";
    return d;
}

// Each long option consumes the next argument as its value, and the trailing dashless argument
// becomes the only address. Every field not named keeps its default, including the quiet and help
// flags.
TEST(ParseCliArguments, TakesOptionsOverTheDefaults) {
    const CliParse parse = parse_cli_arguments(
        {"--resource-host", "r:1", "--output-dir", "out", "--ca-file", "ca.pem",
         "http://r:1/cases?id=abc"},
        defaults());
    // ASSERT stops the test on a failed parse and prints the parser's error, instead of letting it
    // cascade into a run of field mismatches.
    ASSERT_TRUE(parse.ok) << parse.error;
    EXPECT_EQ(parse.options.resource_host, "r:1");
    EXPECT_EQ(parse.options.preview_host, "pre.default");
    EXPECT_EQ(parse.options.output_dir, "out");
    EXPECT_EQ(parse.options.ca_file, "ca.pem");
    EXPECT_EQ(parse.options.addresses, std::vector<std::string>{"http://r:1/cases?id=abc"});
    EXPECT_TRUE(parse.options.batch_file.empty());
    EXPECT_FALSE(parse.options.quiet);
    EXPECT_FALSE(parse.options.help);
}

// Options and addresses may interleave: a1, a2 and a3 are gathered in command-line order around
// -o, -q and -a. Because -q takes no value, a2 after it is an address rather than its argument.
TEST(ParseCliArguments, ShortFormsAddressesInOrderAndABatchFile) {
    const CliParse parse =
        parse_cli_arguments({"a1", "-o", "out", "-q", "a2", "-a", "list.txt", "a3"}, defaults());
    ASSERT_TRUE(parse.ok) << parse.error;
    EXPECT_EQ(parse.options.output_dir, "out");
    EXPECT_TRUE(parse.options.quiet);
    EXPECT_EQ(parse.options.batch_file, "list.txt");
    EXPECT_EQ(parse.options.addresses, (std::vector<std::string>{"a1", "a2", "a3"}));

    // A batch file alone is enough; "-" names standard input.
    const CliParse from_input = parse_cli_arguments({"--batch-file", "-", "--quiet"}, defaults());
    ASSERT_TRUE(from_input.ok) << from_input.error;
    EXPECT_EQ(from_input.options.batch_file, "-");
    EXPECT_TRUE(from_input.options.addresses.empty());
}

// Each case checks the exact error text, so any change of wording in the parser must be mirrored
// here. The cases are: nothing to fetch, even with other options; an option at the end with no
// value; an empty batch-file value; a second batch file; unknown long and short options; and a
// non-numeric retry count. A second batch file is refused, whereas repeated --retries or --jobs
// keep the last value.
TEST(ParseCliArguments, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> arguments;
        const char* why;
    };
    const Case cases[] = {
        {{}, "no address given"},
        {{"-q", "-o", "out"}, "no address given"},
        {{"--output-dir"}, "--output-dir needs a value"},
        {{"x", "-a"}, "-a needs a value"},
        {{"-a", ""}, "-a needs a value"},
        {{"-a", "one", "--batch-file", "two"}, "only one batch file, please"},
        {{"--colour", "x"}, "unknown option --colour"},
        {{"-x", "a"}, "unknown option -x"},
        {{"--retries", "many", "a"}, "--retries takes a whole number from 0 to 100"},
    };
    for (const Case& c : cases) {
        // The expected reason labels any failure, since the cases carry no other name.
        SCOPED_TRACE(c.why);
        const CliParse parse = parse_cli_arguments(c.arguments, defaults());
        EXPECT_FALSE(parse.ok);
        EXPECT_EQ(parse.error, c.why);
    }
}

// Only plain decimal digits are accepted; leading zeros are fine, so "007" gives 7. A sign,
// surrounding spaces, a fraction, hex or an empty value are refused, and so is a number too large
// for an int, which must get the same range message rather than wrap into range. The bounds are
// inclusive: 0 and 100 pass, 101 fails.
TEST(ParseCliArguments, RetriesTakeAWholeNumberFromZeroToOneHundred) {
    struct Case {
        const char* value;
        int retries;  // -1: refused
    };
    const Case cases[] = {
        {"0", 0}, {"1", 1}, {"5", 5}, {"100", 100}, {"007", 7},
        {"101", -1}, {"-1", -1}, {"+3", -1}, {"", -1}, {"3x", -1}, {" 3", -1}, {"3 ", -1},
        {"2.5", -1}, {"0x10", -1}, {"99999999999999999999", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const CliParse parse = parse_cli_arguments({"--retries", c.value, "address"}, defaults());
        if (c.retries < 0) {
            EXPECT_FALSE(parse.ok);
            EXPECT_EQ(parse.error, "--retries takes a whole number from 0 to 100");
        } else {
            ASSERT_TRUE(parse.ok) << parse.error;
            EXPECT_EQ(parse.options.retries, c.retries);
        }
    }
    // Left out, the default holds; given twice, the last counts.
    EXPECT_EQ(parse_cli_arguments({"address"}, defaults()).options.retries, 5);
    EXPECT_EQ(parse_cli_arguments({"--retries", "1", "--retries", "2", "a"}, defaults()).options.retries, 2);
    // A trailing option with no value gets the needs-a-value message, not the range message, even
    // with an address before it.
    EXPECT_EQ(parse_cli_arguments({"a", "--retries"}, defaults()).error, "--retries needs a value");
}

// The digit rules are the same as for --retries, but the range is 1 to 16. The error echoes the
// spelling the user typed, so -j and --jobs each produce a message that starts with their own
// name.
TEST(ParseCliArguments, JobsTakeAWholeNumberFromOneToSixteen) {
    struct Case {
        const char* option;
        const char* value;
        int jobs;  // -1: refused
    };
    const Case cases[] = {
        {"-j", "1", 1},   {"--jobs", "1", 1},  {"-j", "4", 4},    {"--jobs", "16", 16},
        {"-j", "08", 8},  {"-j", "0", -1},     {"--jobs", "17", -1}, {"-j", "-2", -1},
        {"-j", "", -1},   {"--jobs", "3x", -1}, {"-j", "all", -1},
    };
    for (const Case& c : cases) {
        // The trace shows both option and value, since the option's spelling varies between cases.
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        const CliParse parse = parse_cli_arguments({c.option, c.value, "address"}, defaults());
        if (c.jobs < 0) {
            EXPECT_FALSE(parse.ok);
            EXPECT_EQ(parse.error, std::string(c.option) + " takes a whole number from 1 to 16");
        } else {
            ASSERT_TRUE(parse.ok) << parse.error;
            EXPECT_EQ(parse.options.jobs, c.jobs);
        }
    }
    // Three at once unless told otherwise; given twice, the last counts.
    EXPECT_EQ(parse_cli_arguments({"address"}, defaults()).options.jobs, 3);
    EXPECT_EQ(parse_cli_arguments({"-j", "2", "--jobs", "5", "a"}, defaults()).options.jobs, 5);
    EXPECT_EQ(parse_cli_arguments({"a", "-j"}, defaults()).error, "-j needs a value");
}

// --connections has no short form and follows the same digits-only rule, with an inclusive range
// of 1 to 16. So "08" gives 8, while 0 and 17 are refused.
TEST(ParseCliArguments, ConnectionsTakeAWholeNumberFromOneToSixteen) {
    const struct Case {
        const char* value;
        int connections;  // -1: refused
    } cases[] = {
        {"1", 1}, {"4", 4}, {"16", 16}, {"08", 8}, {"0", -1}, {"17", -1}, {"-1", -1}, {"", -1}, {"2x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const CliParse parse = parse_cli_arguments({"--connections", c.value, "address"}, defaults());
        if (c.connections < 0) {
            EXPECT_FALSE(parse.ok);
            EXPECT_EQ(parse.error, "--connections takes a whole number from 1 to 16");
        } else {
            ASSERT_TRUE(parse.ok) << parse.error;
            EXPECT_EQ(parse.options.connections, c.connections);
        }
    }
    // Four unless told otherwise, as in the desktop program.
    EXPECT_EQ(parse_cli_arguments({"address"}, defaults()).options.connections, 4);
    EXPECT_EQ(parse_cli_arguments({"a", "--connections"}, defaults()).error, "--connections needs a value");
}

// --no-continue is a pure flag. It may sit before or after addresses or beside -a, and never
// consumes the argument after it. After "--" it is an ordinary address. An attached "=value" is
// not accepted and is reported as an unknown option under its full text.
TEST(ParseCliArguments, NoContinueIsAFlagAnywhereBeforeTheDoubleDash) {
    EXPECT_FALSE(parse_cli_arguments({"a"}, defaults()).options.no_continue);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--no-continue", "a"}, {"a", "--no-continue"}, {"-q", "--no-continue", "-a", "list.txt"}}) {
        const CliParse parse = parse_cli_arguments(arguments, defaults());
        ASSERT_TRUE(parse.ok) << parse.error;
        EXPECT_TRUE(parse.options.no_continue);
    }
    // It takes no value: what follows it is an address.
    const CliParse before_address = parse_cli_arguments({"--no-continue", "http://h/cases?id=1"}, defaults());
    EXPECT_EQ(before_address.options.addresses, std::vector<std::string>{"http://h/cases?id=1"});
    // After "--" it is an address like any other, and no flag.
    const CliParse after_dashes = parse_cli_arguments({"a", "--", "--no-continue"}, defaults());
    ASSERT_TRUE(after_dashes.ok);
    EXPECT_FALSE(after_dashes.options.no_continue);
    EXPECT_EQ(after_dashes.options.addresses, (std::vector<std::string>{"a", "--no-continue"}));
    // Alone it is no address.
    EXPECT_EQ(parse_cli_arguments({"--no-continue"}, defaults()).error, "no address given");
    EXPECT_EQ(parse_cli_arguments({"--no-continue=yes", "a"}, defaults()).error, "unknown option --no-continue=yes");
}

// --help and --version are recorded even when other arguments are missing or bad; for example,
// --version followed by the unknown --bad still sets version. After "--" every argument is taken
// verbatim as an address, even one that looks like an option, so --quiet there leaves quiet false.
TEST(ParseCliArguments, HelpWinsAndAddressesMayFollowDoubleDash) {
    EXPECT_TRUE(parse_cli_arguments({"x", "--help"}, defaults()).options.help);
    EXPECT_TRUE(parse_cli_arguments({"-h"}, defaults()).options.help);
    EXPECT_TRUE(parse_cli_arguments({"--version", "x", "--bad"}, defaults()).options.version);
    const CliParse parse = parse_cli_arguments({"a", "--", "-odd", "--quiet"}, defaults());
    ASSERT_TRUE(parse.ok);
    EXPECT_EQ(parse.options.addresses, (std::vector<std::string>{"a", "-odd", "--quiet"}));
    EXPECT_FALSE(parse.options.quiet);
}

// Each entry in the fixed list must appear verbatim in the usage text. Exactly two lines must
// match a newline, two spaces and the program name, which is how examples are indented. Then each
// distinct long option name found anywhere in the text is fed to the parser.
TEST(CliUsage, ListsEveryOptionItTakesAndTwoExamples) {
    const std::string usage = cli_usage();
    // Each option the parser takes is explained, with its short form where it has one.
    const char* const lines[] = {
        "-a, --batch-file FILE", "-o, --output-dir DIR", "-j, --jobs N", "--connections N",
        "--resource-host H", "--preview-host H",
        "--ca-file FILE", "--retries N", "--no-continue", "-q, --quiet", "--version", "-h, --help",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_NE(usage.find(line), std::string::npos);
    }
    const std::regex example(R"(\n  brindlecast-cli [^\n]+)");
    EXPECT_EQ(std::distance(std::sregex_iterator(usage.begin(), usage.end(), example),
                            std::sregex_iterator()),
              2);
    // And the parser takes every option the text names.
    const std::regex option(R"(--[a-z][a-z-]*)");
    std::set<std::string> named;
    // The pattern needs a letter after the dashes, so a bare "--" in the text is not collected;
    // the set drops names that occur more than once.
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it) {
        named.insert(it->str());
    }
    for (const std::string& name : named) {
        SCOPED_TRACE(name);
        // The dummy value and address give value-taking options something to consume. A range or
        // other error is acceptable here; only the unknown-option error fails the check.
        const CliParse parse = parse_cli_arguments({name, "value", "address"}, defaults());
        EXPECT_NE(parse.error, "unknown option " + name);
    }
}

// The parenthesised revision appears only when a non-empty revision is passed; both forms end with
// the licence line and a trailing newline.
TEST(CliVersionText, NamesTheRevisionOnlyWhenTheBuildKnowsItThenTheLicence) {
    EXPECT_EQ(cli_version_text("0.1", "abc1234"), "brindlecast-cli 0.1 (revision abc1234)\nLicense: MIT\n");
    EXPECT_EQ(cli_version_text("0.1", ""), "brindlecast-cli 0.1\nLicense: MIT\n");
}

}  // namespace
}  // namespace brindlecast
