// A file of files/ that reaches up into the pane: the layering check must refuse it.
#include "files/model/FileItem.h"
#include "platform/Url.h"
#include "browser/DetailViewController.h"
