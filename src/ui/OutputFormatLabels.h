#pragma once

#include "engine/OutputFormat.h"

#include <QString>

// "Keep original", "JPEG", "PNG", "HEIC", "TIFF", "WebP", "AVIF", "JPEG XL": the format
// picker's entries and the name in the quality caption of a lossless format.
QString outputFormatLabel(OutputFormat format);
