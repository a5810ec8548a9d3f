// The small round symbols of the transfer views ("arrow.up.circle.fill" and its kin): a filled disc
// in the given colour with a white glyph, or a ring for the outlined ones. Drawn here rather than
// taken from an icon theme, so that they look the same on every desktop.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include "files/seams/TransferTypes.h"

namespace korvale::TransferSymbol {

QPixmap make(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
// The symbol of a transfer's kind and its colour: blue up for an upload, green down for a
// download, purple round arrows for a cloud copy.
QString nameFor(TransferType type);
QColor colorFor(TransferType type);

}  // namespace korvale::TransferSymbol
