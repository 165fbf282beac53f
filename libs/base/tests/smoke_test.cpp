#include "base/channel.h"
#include "base/job.h"
#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "base/samples.h"
#include "base/overloaded.h"
#include <filesystem>
#include <gtest/gtest.h>
using namespace korvel;
TEST(A,B){ std::string s="x"; const char* c="y"; char buf[4]="z"; std::filesystem::path p="/a"; Samples v{1.0,2.0}; std::span<const double> sp=v;
EXPECT_EQ(sformat("{} {} {} {} {} {} {:.{}} {}",s,c,buf,p,Text{"a","b"},sp.size(),1.25,1,"lit"),"x y z /a a 2 1.2 lit");
log::info("[a] {}",1); log::debug(log::Target{"x"},"b"); log::warn("plain");
Job<int> j("a",[]{return 1;}); EXPECT_EQ(*j.wait(),1); EXPECT_EQ(*run_abandonable([]{return 2;}),2); EXPECT_EQ(parallel_map(9,[](size_t i){return i;})[8],8u); EXPECT_EQ(trf("a{}","b{}",1),"a1"); EXPECT_EQ(first_argmax(v,absolute),1u);}
