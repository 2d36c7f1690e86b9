#pragma once
// The folder that keeps the logs' indexes: the user's own cache, used only when no one else can
// put files in it (an index is trusted as read, and a file saved there must not be a link that
// someone else laid).

#include <filesystem>

#include "platform/base/Result.h"

namespace vx::logread {

// $XDG_CACHE_HOME/velmorixhc2, or $HOME/.cache/velmorixhc2 (absolute paths only); empty, that
// is no index kept, when neither is set.
std::filesystem::path DefaultCacheDir();

// Makes the folder (mode 0700) when it is missing, then checks that it is a folder owned by
// this user that neither group nor others may write to; the error says why not.
TResult<void> PrepareCacheDir(const std::filesystem::path& dir);

}  // namespace vx::logread
