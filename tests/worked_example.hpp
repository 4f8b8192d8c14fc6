// The first worked example of the planner, and the report it prints, byte
// for byte: shared by the unit and the end-to-end tests of the report.
#pragma once

#include <string>

namespace worked_example {

// Interest 10 %, inflation 5 %, deposit growth 5 %, no lump sum, 100 a year,
// one year until and one year of retirement.
inline const std::string kReport =
    "\r\n"
    "\r\n"
    "              ***   MARQUENTIS   ***\r\n"
    "                        by Tobrelvanquist\r\n"
    "\r\n"
    "      Interest Rate                =              10.00000 %\r\n"
    "      Inflation Rate               =               5.00000 %\r\n"
    "      Deposit Inflation Rate       =               5.00000 %\r\n"
    "      Starting Lump Sum            =  $            0.00\r\n"
    "      Provision ( Today's Money )  =  $          100.00\r\n"
    "      Time Until Retirement        =               1.00 Years\r\n"
    "      Time OF Retirement           =               1.00 Years\r\n"
    "\r\n"
    "      Initial Monthly Payment      =  $            7.93\r\n"
    "      Final Monthly Payment        =  $            8.33\r\n"
    "      Savings at Retirement        =  $          102.54\r\n"
    "      Initial Annual Provision     =  $          105.13\r\n"
    "      Final Annual Provision       =  $          110.52\r\n"
    "\r\n"
    "\r\n";

}  // namespace worked_example
