#pragma once

#include <QList>
#include <QUrl>

class QWidget;

// Asks the user for image files in the desktop's file dialog: several at once, files only,
// filtered to every image type the machine knows. Empty when cancelled.
QList<QUrl> chooseImageFiles(QWidget *parent);

// "Images (*.jpg *.jpeg *.png ...)": the file name patterns of every image/* type and of
// every type that inherits one.
QString imageFileNameFilter();
