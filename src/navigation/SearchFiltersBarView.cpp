#include "navigation/SearchFiltersBarView.h"

namespace korvale {

SearchFiltersBarView::SearchFiltersBarView(SearchOptionsState* state, QWidget* parent) : QWidget(parent), state_(state) {}
void SearchFiltersBarView::refresh() {}

}  // namespace korvale
