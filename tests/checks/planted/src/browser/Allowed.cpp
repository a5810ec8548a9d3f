// The pane may use navigation's controls and the file model: the layering check must let this pass.
#include "browser/DetailViewController.h"
#include "files/model/FileItem.h"
#include "navigation/NavigationHeaderView.h"
