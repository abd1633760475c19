// Mesa's software rasterizer keeps some allocations of its selection (pick)
// mode until the process ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n";
}
