#pragma once

#include <QSize>

#include <memory>

// What a decoder does with transparency: keep it, or composite it onto white for an
// output that has none.
enum class Transparency { keep, flattenOntoWhite };

// A decoded image on its way from a source to an encoder. Cheap to copy (shared,
// immutable).
class Bitmap
{
public:
    struct Data;

    explicit Bitmap(std::shared_ptr<const Data> data)
        : d(std::move(data))
    {}

    QSize size() const;
    int bands() const;
    bool hasAlpha() const;

    const Data &data() const { return *d; }

private:
    std::shared_ptr<const Data> d;
};
