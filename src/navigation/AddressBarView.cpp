#include "navigation/AddressBarView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedLayout>
#include <QToolButton>

namespace korvale {

AddressBarView::AddressBarView(QWidget* parent) : QWidget(parent) {}
void AddressBarView::updatePath(const std::optional<Url>& url) { url_ = url; }
bool AddressBarView::isEditing() const { return false; }
void AddressBarView::beginEditing() {}
void AddressBarView::mouseDoubleClickEvent(QMouseEvent* event) { QWidget::mouseDoubleClickEvent(event); }
void AddressBarView::commitEditing() {}
void AddressBarView::endEditing() {}

}  // namespace korvale
