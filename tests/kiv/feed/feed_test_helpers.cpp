// The scripted tool caller of the manage tests serves the feed tests too.
#include "kiv/manage/manage_test_helpers.cpp"
