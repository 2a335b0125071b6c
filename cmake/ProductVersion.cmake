# The version information of the program, in one table.
include(${CMAKE_CURRENT_LIST_DIR}/VersionBlock.cmake)

function(tavelo_product_version_block target)
    tavelo_version_block(TARGET ${target} LANGUAGE 040C04E4 VALUES
        CompanyName "VELMOR"
        FileDescription "Compteur de connexion INTERNET"
        FileVersion "1.1.2.1"
        InternalName "TAVELO"
        LegalCopyright "Copyright © 2026 Velmor"
        LegalTrademarks ""
        OriginalFilename ""
        ProductName "TAVELO"
        ProductVersion "1.0.0.0"
        Comments "")
endfunction()
