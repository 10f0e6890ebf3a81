/*
 * Serves a Catalogue over two httplib servers. The constructor resolves every file path once into
 * three lookup maps that point into the owned catalogue. mount() installs pre-routing handlers
 * that log each request, apply the configured delay and hook, then serve any GET whose resolved
 * path is in a map. Requests the maps do not claim fall through to the three JSON routes, whose
 * answers are catalogue text with the host placeholders expanded under the mutex that also guards
 * the hook and delay.
 */
#include "demo_library.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace brindlecast::demo {

namespace {

// Upper bound on the bytes produced per provider call, so a 200 MiB payload is never built in
// memory at once.
constexpr std::uint64_t kChunkSize = 64 * 1024;
// The exact Content-Type of every JSON answer; a test compares it as a whole string.
const char* const kJsonType = "application/json;charset=UTF-8";

// Resumes the search after the inserted text, so a replacement that itself contains the searched
// text is not replaced again.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

// Splits on '/', drops empty and "." segments, and lets ".." pop the previous one, never above the
// root; the result always starts with '/'. Example: "/videos/a/../b/./c.mp4" gives
// "/videos/b/c.mp4", and "/a/b/.." gives "/a/". Map keys and looked-up request paths both pass
// through it, so a file registered under "../escape.mp4" is found at the path a client resolves it
// to.
std::string remove_dot_segments(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    const bool trailing_slash = !path.empty() && path.back() == '/';
    // The <= lets a path ending in '/' yield one last empty segment, which is skipped; an empty
    // path ends after one pass and comes back as "/".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(std::move(segment));
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& segment : segments) out += "/" + segment;
    // A trailing ".." or "." names a directory, so like a real trailing slash it keeps one; an
    // empty result becomes the root "/".
    const bool ends_in_dots = path.ends_with("/..") || path.ends_with("/.") || path == ".." || path == ".";
    if (out.empty() || trailing_slash || ends_in_dots) out += "/";
    return out;
}

void serve_payload(const Payload& payload, httplib::Response& response) {
    // Any non-200 payload status replaces the body with the generic HTML error page for that
    // status.
    if (payload.status != 200) {
        const RawAnswer page = RawAnswer::html_error_page(payload.status);
        response.status = page.status;
        response.set_content(page.body, page.content_type.c_str());
        return;
    }
    // An empty payload goes out as an empty body with its content type, and no provider is set up
    // for it.
    if (payload.size() == 0) {
        response.set_content("", payload.content_type.c_str());
        return;
    }
    if (payload.chunked) {
        // Without a length there is nothing to take a range of: the whole body, as a 200.
        response.status = 200;
        // The provider holds payload by reference and runs after this function has returned, while
        // the body is being sent.
        response.set_chunked_content_provider(
            payload.content_type, [&payload](std::size_t offset, httplib::DataSink& sink) {
                // The chunk is clamped to the remaining bytes and to 64 KiB, and with cut_after
                // also to the cut. Example: 150000 bytes cut after 70000 send 65536, then 4464.
                // The call at offset 70000 then returns false, so the terminating chunk never goes
                // out.
                std::uint64_t chunk = std::min<std::uint64_t>(payload.size() - offset, kChunkSize);
                if (payload.cut_after) {
                    if (offset >= *payload.cut_after) return false;
                    chunk = std::min<std::uint64_t>(chunk, *payload.cut_after - offset);
                }
                const std::string data = payload.bytes(offset, chunk);
                if (!sink.write(data.data(), data.size())) return false;
                // The chunked body is ended only once the last byte of the whole payload has been
                // written.
                if (offset + chunk == payload.size()) sink.done();
                return true;
            });
        return;
    }
    // httplib calls back with the range still to send; one bounded chunk per
    // call keeps memory flat whatever the file size.
    response.set_content_provider(
        payload.size(), payload.content_type,
        [&payload](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // length is what remains of the requested range, and Content-Length has already
            // announced all of it, so stopping at cut_after leaves the client short. Example:
            // 100000 bytes cut after 40000 send 40000, then fail at offset 40000.
            std::uint64_t chunk = std::min<std::uint64_t>(length, kChunkSize);
            if (payload.cut_after) {
                if (offset >= *payload.cut_after) return false;  // drops the connection mid-body
                chunk = std::min<std::uint64_t>(chunk, *payload.cut_after - offset);
            }
            const std::string data = payload.bytes(offset, chunk);
            return sink.write(data.data(), data.size());
        });
}

DemoLibrary::DemoLibrary(Catalogue catalogue, std::string resource_host, std::string preview_host)
    : catalogue_(std::move(catalogue)),
      resource_host_(std::move(resource_host)),
      preview_host_(std::move(preview_host)) {
    // The maps point into catalogue_ after the move, and nothing here changes it afterwards, so
    // the pointers live as long as this object; copying is deleted. A later entry that resolves to
    // an already mapped path replaces the earlier one.
    for (const auto& [key, video] : catalogue_.videos) {
        const std::string directory = video_directory(key, video);
        meta_paths_[remove_dot_segments(directory + video.meta_name)] = &video;
        video_paths_[remove_dot_segments(directory + video.filename)] = &video;
    }
    for (const auto& [path, payload] : catalogue_.preview_files) {
        preview_paths_[remove_dot_segments(path)] = &payload;
    }
}

void DemoLibrary::set_hosts(std::string resource_host, std::string preview_host) {
    // expand() reads the hosts on server threads, so every setter takes the same mutex.
    std::lock_guard lock(hosts_mutex_);
    resource_host_ = std::move(resource_host);
    preview_host_ = std::move(preview_host);
}

void DemoLibrary::set_before_answer(BeforeAnswer hook) {
    std::lock_guard lock(hosts_mutex_);
    before_answer_ = std::move(hook);
}

void DemoLibrary::set_answer_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(hosts_mutex_);
    answer_delay_ = delay;
}

std::string DemoLibrary::expand(const std::string& text) const {
    std::string out = text;
    std::lock_guard lock(hosts_mutex_);
    replace_all(out, kResourceHostPlaceholder, resource_host_);
    replace_all(out, kPreviewHostPlaceholder, preview_host_);
    return out;
}

void DemoLibrary::mount(httplib::Server& resource_server, httplib::Server& preview_server) {
    using httplib::Request;
    using httplib::Response;
    using HandlerResponse = httplib::Server::HandlerResponse;

    // Each request is logged before any delay or hook, so the log also shows requests whose
    // answers are still held back.
    auto record = [this](ServerRole role, const Request& request) {
        ReceivedRequest received{role, request.method, request.target, request.path, request.headers,
                                 request.remote_port};
        requests_.add(received);
        BeforeAnswer hook;
        std::chrono::milliseconds delay{0};
        {
            // Hook and delay are copied under the lock and used after it is released, so a
            // blocking hook does not hold hosts_mutex_ against expand() or the setters.
            std::lock_guard lock(hosts_mutex_);
            hook = before_answer_;
            delay = answer_delay_;
        }
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        if (hook) hook(received);
    };

    // Files sit at paths a catalogue chooses freely, so they are served before
    // routing rather than through a catch-all route that would hide handlers
    // a test adds later.
    resource_server.set_pre_routing_handler([this, record](const Request& request, Response& response) {
        record(ServerRole::resource, request);
        // Unhandled passes the request on to the routes below; a request no route matches then
        // gets httplib's 404.
        return serve_resource_file(request, response) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
    });
    preview_server.set_pre_routing_handler([this, record](const Request& request, Response& response) {
        record(ServerRole::preview, request);
        return serve_preview_file(request, response) ? HandlerResponse::Handled : HandlerResponse::Unhandled;
    });

    resource_server.Get("/api/open/reslib/content/detail",
                        [this](const Request& request, Response& response) { serve_detail(request, response); });
    resource_server.Get("/api/open/file/get",
                        [this](const Request& request, Response& response) { serve_file_query(request, response); });
    preview_server.Get(R"(/content/(.+)\.json)", [this](const Request& request, Response& response) {
        serve_preview_config(request, response);
    });
}

// Every JSON answer is HTTP 200, including the not-found ones; only the fields inside tell them
// apart.
void DemoLibrary::send_json(httplib::Response& response, const std::string& body) const {
    response.status = 200;
    response.set_content(expand(body), kJsonType);
}

void DemoLibrary::send_raw(httplib::Response& response, const RawAnswer& answer) const {
    response.status = answer.status;
    // Raw answers are expanded too, so hand-written bodies may use the host placeholders.
    response.set_content(expand(answer.body), answer.content_type.c_str());
}

void DemoLibrary::serve_detail(const httplib::Request& request, httplib::Response& response) const {
    const std::string id = request.get_param_value("id");
    auto it = catalogue_.cases.find(id);
    // An unknown id still gets HTTP 200, with code 404 and data null in the JSON.
    if (it == catalogue_.cases.end()) {
        send_json(response, "{\"code\":404,\"message\":\"no such case\",\"data\":null}");
    } else if (it->second.raw_detail) {
        send_raw(response, *it->second.raw_detail);
    } else {
        send_json(response, detail_answer(id, it->second));
    }
}

void DemoLibrary::serve_file_query(const httplib::Request& request, httplib::Response& response) const {
    // The whole keyList value is used as one key; an unknown key gets an empty data array.
    const std::string key = request.get_param_value("keyList");
    auto it = catalogue_.videos.find(key);
    if (it == catalogue_.videos.end()) {
        send_json(response, "{\"code\":0,\"message\":\"success\",\"data\":[]}");
    } else if (it->second.raw_file_query) {
        send_raw(response, *it->second.raw_file_query);
    } else {
        send_json(response, file_query_answer(key, it->second));
    }
}

void DemoLibrary::serve_preview_config(const httplib::Request& request, httplib::Response& response) const {
    const std::string name = request.matches[1];
    auto it = catalogue_.previews.find(name);
    // Unlike the resource routes, an unknown document name gets the HTML 404 page.
    if (it == catalogue_.previews.end()) {
        send_raw(response, RawAnswer::html_error_page(404));
    } else if (it->second.raw_config) {
        send_raw(response, *it->second.raw_config);
    } else {
        send_json(response, preview_config_answer(name, it->second));
    }
}

bool DemoLibrary::serve_resource_file(const httplib::Request& request, httplib::Response& response) const {
    if (request.method != "GET") return false;
    const std::string path = remove_dot_segments(request.path);
    // The description is looked up first, so a path mapped as both description and video serves
    // the description.
    if (auto meta = meta_paths_.find(path); meta != meta_paths_.end()) {
        const VideoEntry& video = *meta->second;
        if (video.raw_meta) {
            send_raw(response, *video.raw_meta);
        } else {
            send_json(response, description_answer(video));
        }
        return true;
    }
    if (auto video = video_paths_.find(path); video != video_paths_.end()) {
        serve_payload(video->second->video, response);
        return true;
    }
    return false;
}

bool DemoLibrary::serve_preview_file(const httplib::Request& request, httplib::Response& response) const {
    if (request.method != "GET") return false;
    auto it = preview_paths_.find(remove_dot_segments(request.path));
    if (it == preview_paths_.end()) return false;
    serve_payload(*it->second, response);
    return true;
}

}  // namespace brindlecast::demo
