#pragma once
// An HTTP transport with scripted answers. Records every request. Answers come from the handler
// when one is set, else from the queue (answers or errors, in order), else 404 {}. A queued
// `halten` blocks the call until its stop token fires and then throws abgebrochen. Thread-safe.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "QuenorKern/odoo/HTTPTransport.h"

namespace pontivo::test {

class FakeTransport final : public HTTPTransport {
 public:
  struct Halten {};
  using Schritt = std::variant<HTTPAntwort, TransportFehler, Halten>;

  static HTTPAntwort json(std::int64_t status, std::string body) {
    HTTPAntwort a;
    a.status = status;
    a.kopf["content-type"] = "application/json";
    a.body = std::move(body);
    return a;
  }

  void antworte(Schritt s) {
    std::scoped_lock l(lock_);
    schritte_.push_back(std::move(s));
  }
  void antworteJSON(std::int64_t status, std::string body) { antworte(json(status, std::move(body))); }
  void beiAnfrage(std::function<std::optional<Schritt>(const HTTPAnfrage&)> f) {
    std::scoped_lock l(lock_);
    handler_ = std::move(f);
  }
  std::vector<HTTPAnfrage> anfragen() const {
    std::scoped_lock l(lock_);
    return anfragen_;
  }

  using HTTPTransport::senden;
  HTTPAntwort senden(const HTTPAnfrage& anfrage, std::stop_token stopp) override {
    std::optional<Schritt> schritt;
    std::function<std::optional<Schritt>(const HTTPAnfrage&)> handler;
    {
      std::scoped_lock l(lock_);
      anfragen_.push_back(anfrage);
      handler = handler_;
    }
    if (handler) schritt = handler(anfrage);  // outside the lock: it may call back into us
    if (!schritt) {
      std::scoped_lock l(lock_);
      if (!schritte_.empty()) {
        schritt = std::move(schritte_.front());
        schritte_.pop_front();
      }
    }
    if (!schritt) return json(404, "{}");
    if (auto* a = std::get_if<HTTPAntwort>(&*schritt)) return *a;
    if (auto* f = std::get_if<TransportFehler>(&*schritt)) throw *f;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock l(m);
    cv.wait(l, stopp, [] { return false; });
    throw TransportFehler::abgebrochen();
  }

 private:
  mutable std::mutex lock_;
  std::deque<Schritt> schritte_;                                         // guarded by lock_
  std::function<std::optional<Schritt>(const HTTPAnfrage&)> handler_;  // guarded by lock_
  std::vector<HTTPAnfrage> anfragen_;                                    // guarded by lock_
};

}  // namespace pontivo::test
