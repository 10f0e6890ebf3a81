#include "workflow/fetch_resources.h"

#include "json/json_document.h"
#include "log/activity_log.h"
#include "net/connection_cache.h"
#include "net/curl_request_object.h"
#include "net/download.h"
#include "net/download_progress.h"
#include "net/web_address.h"
#include "net/web_request.h"
#include "text/cp936.h"
#include "text/markers.h"
#include "text/request_stamp.h"
#include "text/response_text.h"
#include "text/text_ops.h"
#include "workflow/name_claims.h"
#include "workflow/safe_file_name.h"

namespace brindlecast {
namespace {

// The run's fixed texts, converted to code page 936 once per run.
struct Texts {
    std::string link_ok = cp936("链接获取成功,");
    std::string json_failed = cp936("Json解析失败,请重试!");
    std::string json_ok = cp936("Json解析成功");
    std::string title_ok = cp936("标题获取成功:");
    std::string title_failed = cp936("标题获取失败,请重试!");
    std::string author_ok = cp936("作者获取成功:");
    std::string author_failed = cp936("作者获取失败,请重试!");
    std::string preview_failed = cp936("预览地址获取失败,请重试!");
    std::string preview_ok = cp936("预览地址获取成功:");
    std::string config_failed = cp936("配置文件地址拼接失败,请重试!");
    std::string config_ok = cp936("PDF配置文件地址拼接成功: ");
    std::string source_failed = cp936("下载地址获取失败,请重试!");
    std::string source_ok = cp936("下载地址获取成功: ");
    std::string document_saved = cp936("文件下载成功,文件名为: ");
    std::string video_query_failed = cp936("视频配置地址获取失败,请重试!");
    std::string video_query_ok = cp936("视频配置地址获取成功:");
    std::string video_address_failed = cp936("视频下载地址获取失败,请重试!");
    std::string video_meta_ok = cp936("视频解码地址获取成功: ");
    std::string video_address_ok = cp936("视频下载地址获取成功: ");
    std::string video_saved = cp936("视频下载成功,文件名为: ");
};

class Run {
public:
    Run(const Environment& environment, RunReport& report)
        : env_(environment), report_(report), net_(shared_settings(environment)),
          requests_(CurlRequestObject::create(net_)),
          claimant_(env_.name_claims != nullptr ? env_.name_claims->new_claimant() : 0) {
        settings_.notifier = env_.notifier;
        settings_.net = net_;
        settings_.log = env_.log;
        settings_.clock = env_.clock;
        settings_.continue_partial = env_.continue_partial;
    }

    /// The full path of the last file the run saved; empty when it saved none.
    std::string result() const {
        return report_.saved_paths.empty() ? std::string() : report_.saved_paths.back();
    }

    void fetch(std::string_view case_id) {
        const std::string detail_address = "http://" + env_.resource_host +
                                           "/api/open/reslib/content/detail?id=" +
                                           std::string(case_id) + "&_=" + stamp();
        log(texts_.link_ok + detail_address);
        working_ = query(detail_address);
        if (stopped()) return;
        if (!document_.parse(working_)) {
            log(texts_.json_failed);
            return;
        }
        report_.details_parsed = true;
        log(texts_.json_ok);

        const std::string title = document_.get_value("data.attrs[0].value");
        log(title.empty() ? texts_.title_failed : texts_.title_ok + title);
        const std::string author = document_.get_value("data.attrs[4].value");
        log(author.empty() ? texts_.author_failed : texts_.author_ok + author);
        // Every read of the detail answer comes before the next parse replaces it.
        const std::string preview_address = document_.get_value("data.attrs[9].value");
        const std::string video_key_1 = document_.get_value("data.attrs[10].value");
        const std::string video_key_2 = document_.get_value("data.attrs[11].value");

        fetch_document(preview_address, title);
        if (stopped()) return;
        fetch_video(video_key_1);
        if (stopped()) return;
        fetch_video(video_key_2);
    }

private:
    void fetch_document(const std::string& preview_address, const std::string& title) {
        if (preview_address.empty()) {
            log(texts_.preview_failed);
            return;
        }
        log(texts_.preview_ok + preview_address);
        const std::string origin = "https://" + env_.preview_host;
        const std::string config_address =
            replace_pairs(preview_address, std::nullopt, 1, false, origin + "/view/",
                          origin + "/content/") +
            ".json";
        working_ = query(config_address);
        if (stopped()) return;
        if (!document_.parse(working_)) {
            log(texts_.config_failed);
            return;
        }
        log(texts_.config_ok + config_address);
        const std::string source = document_.get_value("srcUrl");
        if (source.empty()) {
            log(texts_.source_failed);
            return;
        }
        const std::string pdf_address = origin + source;
        // The PDF comes from the preview host or not at all: a source such as
        // "@other-host/x.pdf" would turn that host into user-info and fetch
        // from elsewhere, with the preview host's trust.
        if (!is_https_on_host(encode_address(pdf_address), env_.preview_host)) {
            log(texts_.source_failed);
            return;
        }
        log(texts_.source_ok + pdf_address);
        const std::string saved_as =
            download(pdf_address, env_.run_directory + "/" + safe_title(title) + ".pdf");
        if (!saved_as.empty()) {
            report_.document_saved = true;
            log(texts_.document_saved + saved_as);
        }
    }

    void fetch_video(const std::string& key) {
        if (key.empty()) {
            log(texts_.preview_failed);
            return;
        }
        ++report_.videos_wanted;
        const int saved_before = report_.videos_saved;
        fetch_wanted_video(key);
        if (report_.videos_saved == saved_before) report_.videos_failed.push_back(key);
    }

    void fetch_wanted_video(const std::string& key) {
        log(texts_.preview_ok + key);
        std::string video_address = "http://" + env_.resource_host +
                                    "/api/open/file/get?keyList=" + key +
                                    "&typeList=mp4&_=" + stamp();
        working_ = query(video_address);
        if (stopped()) return;
        if (!document_.parse(working_)) {
            log(texts_.video_query_failed);
            return;
        }
        log(texts_.video_query_ok + video_address);
        // The record goes on only when the server sent it as a string holding
        // JSON; an object reads as "[object Object]", which does not parse.
        working_ = document_.get_value("data[0]");
        if (!document_.parse(working_)) {
            log(texts_.video_address_failed);
            return;
        }
        video_address = document_.get_value("httpURL");
        log(texts_.video_meta_ok + video_address);
        working_ = query(video_address);
        if (stopped()) return;
        if (!document_.parse(working_)) {
            log(texts_.video_address_failed);
            return;
        }
        working_ = document_.get_value("levels.ori.list[0].filename");
        video_address = substitute(video_address, "meta.json", working_, 1, std::nullopt, true);
        log(texts_.video_address_ok + video_address);
        const std::string saved_as =
            download(video_address, env_.run_directory + "/" + safe_file_name(working_));
        if (!saved_as.empty()) {
            ++report_.videos_saved;
            log(texts_.video_saved + saved_as);
        }
    }

    // One request object for the run, carrying its trust, stop and bounds.
    std::string query(const std::string& address) {
        if (!requests_) return {};
        return decode_utf8_response(web_request(address, 0, {}, nullptr, nullptr, {}, nullptr,
                                                nullptr, false, {}, {}, 0, {}, {}, std::nullopt,
                                                requests_.get()));
    }

    // A stopped run ends where it stands, without logging the failures the
    // stop itself caused.
    bool stopped() const { return env_.net.stop.stop_requested(); }

    // Every query and download of the run shares one connection cache: the
    // caller's (a batch keeps one for all its entries), or the run's own.
    NetSettings shared_settings(const Environment& environment) {
        NetSettings net = environment.net;
        if (net.connections == nullptr) net.connections = &own_connections_;
        return net;
    }

    // The path the file was saved under: local_path, or in a batch the name
    // it got beside the files other entries saved; empty when not saved.
    std::string download(const std::string& address, const std::string& local_path) {
        NameClaim claim;
        if (env_.name_claims != nullptr) {
            claim = env_.name_claims->claim(local_path, claimant_, env_.net.stop);
            if (!claim.held()) return {};  // stopped while another entry wrote the name
        }
        const std::string& path = claim.held() ? claim.path() : local_path;
        if (env_.on_download) env_.on_download(path);
        DownloadProgressLog lines(*env_.log, *env_.clock);
        const ProgressRoutine& also = env_.on_progress;
        const ProgressRoutine progress = [&lines, &also](std::int64_t total, std::int64_t received,
                                                         std::int64_t elapsed, std::int64_t this_run) {
            if (also) also(total, received, elapsed, this_run);
            lines.report(total, received);
        };
        if (download_with_progress(address, path, progress, 0, true, settings_) != 0) return {};
        claim.keep();
        report_.saved_paths.push_back(path);
        return path;
    }

    std::string stamp() const { return make_request_stamp(false, *env_.clock); }

    void log(std::string_view message) { append_log(*env_.log, message, *env_.clock); }

    const Environment& env_;
    RunReport& report_;
    Texts texts_;
    // Declared before what uses it, so that it goes last.
    ConnectionCache own_connections_;
    NetSettings net_;
    DownloadSettings settings_;
    std::unique_ptr<RequestObject> requests_;
    std::uint64_t claimant_;  // this run's number among the batch's name claims
    JsonDocument document_;
    std::string working_;
};

}  // namespace

std::string fetch_resources(std::string_view case_id, const Environment& environment,
                            RunReport* report) {
    RunReport local_report;
    Run run(environment, report != nullptr ? *report : local_report);
    run.fetch(case_id);
    return run.result();
}

}  // namespace brindlecast
