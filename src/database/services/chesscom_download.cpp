#include "database/services/chesscom_download.h"

namespace morvex::database {

// Placeholder until the download is wired to the Chess.com client: the
// command is answered with its one final event, so the holder is never left
// waiting.
void handle_chesscom_download(WorkerContext& context, const WorkerCommand::ChessComDownload& /*command*/) {
  WorkerEvent::ChessComFailed done;
  done.outcome = ChessComOutcome::failed("Chess.com download is not available in this build");
  context.send(std::move(done));
}

}  // namespace morvex::database
