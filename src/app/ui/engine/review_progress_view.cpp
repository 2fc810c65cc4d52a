#include "app/ui/engine/review_progress_view.h"

#include <string>

#include "app/ui/engine/engine_panel_logic.h"
#include "app/ui/widgets/tab_widgets.h"
#include "imgui.h"

namespace morvex::app {

namespace {
constexpr float kReviewTextSize = 14.0f;
}

void show_review_preparing() {
  ImGui::Dummy(ImVec2(0.0f, 20.0f));
  centered_text("\U0001F50D Game Review: preparing engine...", kReviewTextSize);
}

void show_review_progress(std::size_t ply, std::size_t total, std::uint32_t depth) {
  ImGui::Dummy(ImVec2(0.0f, 20.0f));
  centered_text(review_progress_label(ply, total), kReviewTextSize);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  // The bar shows the positions already finished; the label counts the one
  // being evaluated from 1.
  ImGui::ProgressBar(review_progress_fraction(ply, total), ImVec2(-FLT_MIN, 0.0f));
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  centered_text("Depth: " + std::to_string(depth));
}

}  // namespace morvex::app
