// A file of another extension that the program's code may include is read too.
#define JOIN(a, b) a##b
inline void startPasted() { thrd_create(&g_thread, entry, nullptr); }
