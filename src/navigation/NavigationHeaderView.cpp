#include "navigation/NavigationHeaderView.h"

namespace korvale {

NavigationHeaderView::NavigationHeaderView(QWidget* parent)
    : QWidget(parent), searchState_(new SearchState(this)), pathAddressBar_(new AddressBarView(this)) {
  setFixedHeight(height_);
}

void NavigationHeaderView::setHeight(int height) {
  height_ = height;
  setFixedHeight(height);
}

}  // namespace korvale
