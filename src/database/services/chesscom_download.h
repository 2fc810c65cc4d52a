#pragma once
// The ChessComDownload command of the store worker.

#include "database/services/worker_context.h"

namespace morvex::database {

// Downloads and imports the player's monthly archives into the store and
// ends with one ChessComFailed event carrying the outcome.
void handle_chesscom_download(WorkerContext& context, const WorkerCommand::ChessComDownload& command);

}  // namespace morvex::database
