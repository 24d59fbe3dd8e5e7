#include "shell/secret_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace orv::shell {
namespace {

SecretSchema make_schema(SecretSchemaFlags flags) {
  return {"com.quillbramble.orv.WebDavPassword",
          flags,
          {
              {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
          },
          0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Matched by attributes only, so the entry is found whichever program
// wrote it.
const SecretSchema* schema() {
  static const SecretSchema s = make_schema(SECRET_SCHEMA_DONT_MATCH_NAME);
  return &s;
}

// The same schema matched by name too: only the entries this program wrote.
const SecretSchema* own_schema() {
  static const SecretSchema s = make_schema(SECRET_SCHEMA_NONE);
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

std::string no_answer_text(std::chrono::milliseconds limit) {
  return "Couldn't access platform secure storage: no answer within " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
         " s (the keyring is locked or waits for a password)";
}

// Runs one call into the store on a thread of its own and waits for it
// until `limit` has passed; then the call is cancelled and given up. The
// thread is left to end by itself: a keyring that went away in the middle
// of a prompt can leave libsecret's call waiting for ever, cancelled or not.
// Calls run one at a time (`calls`); one that cannot start in time is given
// up too.
template <class T>
Result<T> bounded(const std::shared_ptr<std::timed_mutex>& calls, std::chrono::milliseconds limit,
                  std::function<Result<T>(GCancellable*)> body) {
  struct State {
    std::mutex lock;
    std::condition_variable ended;
    std::optional<Result<T>> outcome;
    GCancellable* cancellable = g_cancellable_new();
    ~State() { g_object_unref(cancellable); }
  };
  auto state = std::make_shared<State>();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::thread([state, calls, limit, deadline, body = std::move(body)] {
    std::unique_lock<std::timed_mutex> one_at_a_time(*calls, deadline);
    Result<T> outcome = one_at_a_time ? body(state->cancellable) : Result<T>(fail(no_answer_text(limit)));
    std::lock_guard<std::mutex> hold(state->lock);
    state->outcome.emplace(std::move(outcome));
    state->ended.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(state->lock);
  const auto answered = [&] { return state->outcome.has_value(); };
  if (!state->ended.wait_until(hold, deadline, answered)) {
    g_cancellable_cancel(state->cancellable);
    // A call that ends on the cancel answers with its own text.
    if (!state->ended.wait_for(hold, std::chrono::milliseconds(500), answered)) return fail(no_answer_text(limit));
  }
  return std::move(*state->outcome);
}

// The store's error in the form the page shows.
std::string store_error_text(const GError* error) {
  std::string detail = error->message ? error->message : "";
  if (g_dbus_error_is_remote_error(error)) {
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    detail = copy->message ? copy->message : "";
    g_error_free(copy);
  }
  bool unreachable = error->domain == G_IO_ERROR;  // no session bus to talk to
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        unreachable = true;
        break;
      default:
        break;
    }
  }
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) unreachable = true;
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) return kNoEntry;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) detail = "no answer in time (the keyring is locked or waits for a password)";
  return (unreachable ? "Couldn't access platform secure storage: " : "Platform secure storage failure: ") + detail;
}

}  // namespace

Status SecretServiceStore::save(const std::string& service, const std::string& account, const std::string& secret) {
  return bounded<Done>(calls_, limit_, [service, account, secret](GCancellable* cancellable) -> Status {
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = "Quillbramble Orv WebDAV password for " + account;
    GError* raw = nullptr;
    const gboolean ok =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), cancellable,
                                          &raw, "service", service.c_str(), "account", account.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error) return fail(store_error_text(error.get()));
    if (!ok) return fail("Platform secure storage failure: the password was not stored");
    return done();
  });
}

Result<std::optional<std::string>> SecretServiceStore::load(const std::string& service, const std::string& account) {
  using Loaded = Result<std::optional<std::string>>;
  return bounded<std::optional<std::string>>(calls_, limit_, [service, account](GCancellable* cancellable) -> Loaded {
    // A save replaces only the entry this program wrote, so that one comes
    // first; an entry written by another program is the fallback.
    ValuePtr value;
    for (const SecretSchema* match : {own_schema(), schema()}) {
      GError* raw = nullptr;
      value.reset(secret_password_lookup_binary_sync(match, cancellable, &raw, "service", service.c_str(), "account",
                                                     account.c_str(), nullptr));
      ErrorPtr error(raw);
      if (error) return fail(store_error_text(error.get()));
      if (value) break;
    }
    if (!value) return std::optional<std::string>();  // libsecret reports a missing entry as "nothing"
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::string(bytes ? bytes : "", bytes ? length : 0));
  });
}

Result<bool> SecretServiceStore::remove(const std::string& service, const std::string& account) {
  return bounded<bool>(calls_, limit_, [service, account](GCancellable* cancellable) -> Result<bool> {
    GError* raw = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), cancellable, &raw, "service", service.c_str(),
                                                        "account", account.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error) return fail(store_error_text(error.get()));
    return removed != FALSE;  // nothing stored: "nothing removed"
  });
}

}  // namespace orv::shell
