// Morvex Chess Tool: opens the main window and runs it until it is closed.


#include "app/shell/main_window.h"
#include "app/ui/app.h"
#include "platform/process.h"
#include "platform/settings_dir.h"
#include "util/log.h"

int main() {
  // Writing to an engine that has died must give an error, not end the program.
  morvex::platform::ignore_sigpipe();
  auto window = morvex::app::MainWindow::open();
  if (!window) {
    morvex::util::LogStream(morvex::util::LogLevel::Error) << "Error: " << window.error() << '\n';
    return 1;
  }
  morvex::app::AppContext context;
  context.settings_dir = morvex::platform::settings_dir();
  context.wake_ui = &morvex::app::MainWindow::wake;
  context.wake_ui_paced = &morvex::app::MainWindow::wake_paced;
  context.textures = &(*window)->textures();
  context.native_window = (*window)->native_handle();
  auto app = morvex::app::App::create(std::move(context));
  (*window)->run(app);
  app.shut_down();
  return 0;
}
