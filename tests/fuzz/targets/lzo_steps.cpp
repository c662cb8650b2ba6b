// The LZO1X unpacker that tells its progress in steps, on arbitrary bytes as
// an archive, beside the library's safe unpacker with the same room (twenty
// times the archive, the archives' rule). The input's length picks how often
// steps are told.
// Properties: both accept the same archives with the same code, and give
// the same bytes; the sizes told grow by the step at least (the last aside),
// the bytes below each are already the library's, and the last after a
// success is the whole output's size.
#include "../FuzzTarget.h"

#include "pf/lzo.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <vector>

namespace lzo_steps {

FUZZ_TARGET(lzo_steps)
{
    const size_t room = size * 20;
    const size_t every = size % 131;

    std::vector<unsigned char> library(room + 1);
    lzo_uint libraryLength = room;
    const int libraryCode = lzo1x_decompress_safe(data, size, library.data(), &libraryLength, nullptr);
    FUZZ_CHECK(libraryLength <= room);

    pf::lzo::Bytes out;
    std::vector<size_t> steps;
    int code = 1;
    const bool ok = pf::lzo::inflateInSteps(
        data, size, out, room, every,
        [&](size_t made) {
            FUZZ_CHECK(steps.empty() || made > steps.back());
            FUZZ_CHECK(made <= libraryLength);
            FUZZ_CHECK(std::equal(out.data(), out.data() + made, library.data()));
            steps.push_back(made);
        },
        &code);

    FUZZ_CHECK(code == libraryCode);
    FUZZ_CHECK(ok == (libraryCode == LZO_E_OK));
    for (size_t i = 1; i + 1 < steps.size(); ++i)
        FUZZ_CHECK(steps[i] - steps[i - 1] >= every);
    if (!ok) {
        FUZZ_CHECK(out.empty());
        return;
    }
    FUZZ_CHECK(out.size() == libraryLength);
    FUZZ_CHECK(std::equal(out.begin(), out.end(), library.begin()));
    FUZZ_CHECK(!steps.empty() && steps.back() == out.size());
}

} // namespace lzo_steps
