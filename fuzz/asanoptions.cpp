// AddressSanitizer's defaults for every fuzz target (ASAN_OPTIONS still
// overrides them). Each input allocates and frees a few objects: with the
// default 256 MB quarantine and new blocks filled with a pattern, most of a
// run went to page faults and fills, and the targets ran a third as many
// inputs. A 16 MB quarantine still catches a use shortly after a free.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16:max_malloc_fill_size=0";
}
