// The sync_all command: one run of the synchronisation engine.
#include "commands/commands.h"
#include "sync/engine.h"

namespace orv {

// Runs one synchronisation with the copied arguments. It resolves with the engine's result as JSON
// text, or rejects with the engine's error text unchanged.
Outcome sync_all(App& app, WebDavTarget target, const std::string& remote_dir, const std::string& local_dir,
                 bool allow_invalid_certs, std::vector<std::string> merge_names) {
  SyncRequest request;
  request.target = std::move(target);
  request.remote_dir = remote_dir;
  request.local_dir = local_dir;
  request.allow_invalid_certs = allow_invalid_certs;
  request.merge_names.insert(merge_names.begin(), merge_names.end());
  // The application-data folder is passed unchecked, so a nullopt from app_data_dir reaches
  // run_sync as it is.
  auto result = run_sync(request, app.app_data_dir());
  if (!result) return Outcome::error(result.error());
  return Outcome::value(sync_result_json(result.value()));
}

}  // namespace orv
