// The protocol's dispatch: the lifecycle (initialize, shutdown, exit), the requests and
// notifications by method, and the error answers for what does not fit.
#pragma once
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string>

#include "documents.h"
#include "framing.h"
#include "worker.h"

class Server {
public:
    Server(FrameWriter& writer, std::chrono::milliseconds debounce);
    // One message's body as it came; answers (if it asks for an answer) through the writer.
    void handle(const std::string& body);
    // A frame that was not read: a header without a usable Content-Length (the protocol's parse
    // error), or a body above the limit (an invalid request). Neither has an id to answer to.
    void bad_frame(bool too_large);
    // Set once the client sent exit: the process's status (0 after shutdown, 1 without).
    std::optional<int> exit_status() const { return exit_status_; }

private:
    using json = nlohmann::json;
    void dispatch(const json& message);
    json request(const std::string& method, const json& params);
    void notification(const std::string& method, const json& params);
    json initialize(const json& params);
    void configure(const json& settings);
    void respond(const json& id, json result);
    void respond_error(const json& id, int code, const std::string& message);
    void publish(const std::string& uri, int version, const Analysis& a);

    FrameWriter& writer_;
    DocumentStore store_;
    enum class State { Starting, Running, ShutDown } state_ = State::Starting;
    bool inlay_hints_ = false;
    std::optional<int> exit_status_;
    std::unique_ptr<AssemblyWorker> worker_;  // last: stopped before the store goes
};
