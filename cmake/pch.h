// Precompiled headers shared by every library of the project: the few Qt headers that nearly every
// source includes. Whole-module headers (<QtWidgets>) made a 370 MB header that every compile had to map.
#pragma once
#ifdef __cplusplus
#include <QObject>
#include <QString>
#include <QStringList>
#include <QList>
#include <QHash>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#endif
