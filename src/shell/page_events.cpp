// Events pushed to the page. Any thread may emit; delivery happens on the main thread, in the
// order emitted, and only to one of the program's own pages (which has the interface).

#include <nlohmann/json.hpp>

#include "shell/core.hpp"
#include "shell/url_rules.hpp"

namespace zelt::shell {
namespace {

class PageEvents final : public EventSink {
 public:
  explicit PageEvents(std::weak_ptr<Core> core) : core_(std::move(core)) {}

  void emit(const std::string& event, const std::string& payload_json) override {
    // The payload goes in as a JSON string literal and is parsed by the page, so no text of it
    // is ever evaluated as script.
    const auto literal = [](const std::string& s) {
      return nlohmann::json(s).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    };
    std::string script = "window.__zeltEmit && window.__zeltEmit(" + literal(event) + ", " +
                         literal(payload_json) + ");";
    run_on_main([weak = core_, script = std::move(script)] {
      auto core = weak.lock();
      if (!core || !core->view) return;
      const char* uri = webkit_web_view_get_uri(core->view);
      if (!uri || !is_current_program_page(core, uri)) return;
      webkit_web_view_evaluate_javascript(core->view, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  }

 private:
  std::weak_ptr<Core> core_;
};

}  // namespace

std::shared_ptr<EventSink> make_page_events(std::weak_ptr<Core> core) {
  return std::make_shared<PageEvents>(std::move(core));
}

}  // namespace zelt::shell
