#include "navigation/NavigationHeaderView.h"

namespace korvale {

NavigationHeaderView::NavigationHeaderView(QWidget* parent) : QWidget(parent), searchState_(new SearchState(this)) {}

}  // namespace korvale
