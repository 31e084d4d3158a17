// The main of a fuzz target in the ordinary build: runs the empty input, then every file
// named on the command line, and every regular file directly inside a folder named there
// (in name order, so a failure repeats), through the target's entry, as libFuzzer runs a
// corpus or a crash file. A fault shows as the crash or abort it causes; each input's name
// is printed first, so the log ends at the input that caused it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const fs::path named(argv[i]);
        std::error_code error;
        if (!fs::is_directory(named, error))
        {
            inputs.push_back(named);
            continue;
        }
        std::vector<fs::path> inside;
        for (const auto& entry : fs::directory_iterator(named, error))
            if (entry.is_regular_file(error))
                inside.push_back(entry.path());
        std::sort(inside.begin(), inside.end());
        inputs.insert(inputs.end(), inside.begin(), inside.end());
    }
    if (inputs.empty())
    {
        std::fprintf(stderr, "usage: %s FILE|FOLDER...: no input found\n", argc > 0 ? argv[0] : "replay");
        return 2;
    }

    const std::uint8_t nothing = 0;
    LLVMFuzzerTestOneInput(&nothing, 0);
    for (const auto& path : inputs)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "Can't read %s\n", path.c_str());
            return 2;
        }
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        std::printf("Running %s (%zu bytes)\n", path.c_str(), bytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(bytes.empty() ? &nothing : bytes.data(), bytes.size());
    }
    std::printf("Ran %zu inputs\n", inputs.size());
    return 0;
}
