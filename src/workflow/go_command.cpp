/*
 * Takes the case identifier out of an entered address, runs the retrieval for it, and sorts the
 * run into one of four outcomes. Only an invalid address or a run that saved nothing writes a log
 * line here.
 */
#include "workflow/go_command.h"

#include "log/activity_log.h"
#include "text/cp936.h"
#include "text/markers.h"

namespace brindlecast {

std::string extract_case_id(std::string_view entered_address) {
    return text_right_of(entered_address, "id=");
}

std::string invalid_address_message(std::string_view resource_host) {
    // The "\r\n" splits the message into two log lines: the complaint, then an example address
    // built on the configured resource host.
    return cp936("链接非法,请检查链接正确性.\r\n示例: http://") + std::string(resource_host) +
           "/cases?id=ff808081769a6f150176a809d8d4049d";
}

GoOutcome run_go_command(std::string_view entered_address, const Environment& environment) {
    GoOutcome outcome;
    const std::string case_id = extract_case_id(entered_address);
    if (case_id.empty()) {
        append_log(*environment.log, invalid_address_message(environment.resource_host),
                   *environment.clock);
        outcome.kind = GoOutcome::Kind::invalid_address;
        return outcome;
    }
    outcome.result = fetch_resources(case_id, environment, &outcome.report);
    // Stop is looked at before the result, so a stopped run is reported as stopped even if it
    // saved files, and it logs no 获取失败.
    if (environment.net.stop.stop_requested()) {
        outcome.kind = GoOutcome::Kind::stopped;
    } else if (outcome.result.empty()) {
        // An empty result means the run saved no file.
        append_log(*environment.log, cp936("获取失败"), *environment.clock);
        outcome.kind = GoOutcome::Kind::failed;
    } else {
        outcome.kind = GoOutcome::Kind::succeeded;
    }
    return outcome;
}

}  // namespace brindlecast
