<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>mainUI</name>
    <message>
        <location filename="../window/mainUI.ui" line="25"/>
        <source>Zelvo Config</source>
        <translation>Zelvo Config</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="89"/>
        <source>Target memory selection. </source>
        <translation>选择目标存储区。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="92"/>
        <source>Target memory</source>
        <translation>目标存储区</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="111"/>
        <source>Memory area list.</source>
        <translation>存储区列表。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="118"/>
        <source>Start address of target memory.</source>
        <translation>目标存储区的起始地址。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="121"/>
        <source>Start address</source>
        <translation>起始地址</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="140"/>
        <source>Start address of target memory area.</source>
        <translation>目标存储区域的起始地址。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="150"/>
        <source>Size(in byte) to read or program.</source>
        <translation>读取或编程的大小（字节）。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="153"/>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="196"/>
        <source>Run after programming or erasing.</source>
        <translation>编程或擦除后运行。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="199"/>
        <source>run after programming.</source>
        <translation>编程后运行。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="209"/>
        <source>Use chip erase.</source>
        <translation>使用整片擦除。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="216"/>
        <source>No comparison.</source>
        <translation>不比较。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="223"/>
        <source>No verification.</source>
        <translation>不校验。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="255"/>
        <source>Flash Data</source>
        <translation>Flash 数据</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="260"/>
        <source>Option Bytes</source>
        <translation>选项字节</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="265"/>
        <source>Multi-Cores</source>
        <translation>多核配置</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="270"/>
        <source>Merge Download</source>
        <translation>合并下载</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="316"/>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;Note: Please load the firmware (hex or bin) from small to &lt;/p&gt;&lt;p align=&quot;center&quot;&gt;large according to the start address.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p align=&quot;center&quot;&gt;注意：请按起始地址从小到大的顺序&lt;/p&gt;&lt;p align=&quot;center&quot;&gt;加载固件（hex 或 bin）。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="328"/>
        <source>Erase UsrOPT before programming</source>
        <translation>编程前擦除用户选项字节</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="335"/>
        <source>Update UsrOPT after programming</source>
        <translation>编程后更新用户选项字节</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="359"/>
        <source>file 1</source>
        <translation>文件 1</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="381"/>
        <location filename="../window/mainUI.ui" line="453"/>
        <location filename="../window/mainUI.ui" line="525"/>
        <location filename="../window/mainUI.ui" line="597"/>
        <location filename="../window/mainUI.ui" line="669"/>
        <source>Click [Load] to select the firmware.</source>
        <translation>点击 [加载] 选择固件。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="397"/>
        <location filename="../window/mainUI.ui" line="469"/>
        <location filename="../window/mainUI.ui" line="541"/>
        <location filename="../window/mainUI.ui" line="613"/>
        <location filename="../window/mainUI.ui" line="685"/>
        <source>Load</source>
        <translation>加载</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="404"/>
        <location filename="../window/mainUI.ui" line="476"/>
        <location filename="../window/mainUI.ui" line="548"/>
        <location filename="../window/mainUI.ui" line="620"/>
        <location filename="../window/mainUI.ui" line="692"/>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="431"/>
        <source>file 2</source>
        <translation>文件 2</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="503"/>
        <source>file 3</source>
        <translation>文件 3</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="575"/>
        <source>file 4</source>
        <translation>文件 4</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="647"/>
        <source>file 5</source>
        <translation>文件 5</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="744"/>
        <source>Merge+Program</source>
        <translation>合并+编程</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="763"/>
        <source>Merge+Save</source>
        <translation>合并+保存</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="804"/>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="974"/>
        <source>File(&amp;F)</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="978"/>
        <source>History firmware(&amp;H)</source>
        <translation>历史固件(&amp;H)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="988"/>
        <source>Language(&amp;G)</source>
        <translation>语言(&amp;G)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1008"/>
        <source>Edit(&amp;E)</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1012"/>
        <source>Debug(&amp;D)</source>
        <translation>调试(&amp;D)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1037"/>
        <source>Help(&amp;H)</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1077"/>
        <source>Open(&amp;F)</source>
        <translation>打开(&amp;F)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1085"/>
        <source>Save(&amp;S)</source>
        <translation>保存(&amp;S)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1093"/>
        <source>Install Zelvo JLink patch(&amp;P)</source>
        <translation>安装 Zelvo JLink 补丁(&amp;P)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1101"/>
        <source>Clear history(&amp;C)</source>
        <translation>清除历史(&amp;C)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1109"/>
        <source>Load cache file(&amp;L)</source>
        <translation>加载缓存文件(&amp;L)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1117"/>
        <source>Delete cache file(&amp;C)</source>
        <translation>删除缓存文件(&amp;C)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1125"/>
        <source>Show cache file in explorer(&amp;D)</source>
        <translation>在文件管理器中显示缓存文件(&amp;D)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1133"/>
        <source>Chinese(&amp;C)</source>
        <translation>中文(&amp;C)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1141"/>
        <source>English(&amp;E)</source>
        <translation>English(&amp;E)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1149"/>
        <source>Settings(&amp;T)</source>
        <translation>设置(&amp;T)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1160"/>
        <source>Connect target device(&amp;C)</source>
        <translation>连接目标设备(&amp;C)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1163"/>
        <source>Connect to the target mcu.</source>
        <translation>连接目标 MCU。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1171"/>
        <source>Program(&amp;P)</source>
        <translation>编程(&amp;P)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1174"/>
        <source>Program.</source>
        <translation>编程。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1182"/>
        <source>Read(&amp;R)</source>
        <translation>读取(&amp;R)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1185"/>
        <source>Read data.</source>
        <translation>读取数据。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1193"/>
        <source>Erase(&amp;E)</source>
        <translation>擦除(&amp;E)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1201"/>
        <source>Reset with no halt(&amp;S)</source>
        <translation>复位并运行(&amp;S)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1204"/>
        <source>Reset the target mcu with no halt.</source>
        <translation>复位目标 MCU 并让其运行。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1212"/>
        <source>Reset and halt(&amp;L)</source>
        <translation>复位并暂停(&amp;L)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1215"/>
        <source>Reset the target mcu and halt it.</source>
        <translation>复位目标 MCU 并使其暂停。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1223"/>
        <source>Halt MCU(&amp;H)</source>
        <translation>暂停 MCU(&amp;H)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1226"/>
        <source>Halt the target mcu.</source>
        <translation>暂停目标 MCU。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1234"/>
        <source>Go(&amp;G)</source>
        <translation>运行(&amp;G)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1237"/>
        <source>Let mcu run.</source>
        <translation>让 MCU 运行。</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1245"/>
        <source>read UID(&amp;I)</source>
        <translation>读取 UID(&amp;I)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1253"/>
        <source>Select all WPR bits(&amp;A)</source>
        <translation>全选写保护位(&amp;A)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1261"/>
        <source>Unselect all WPR bits(&amp;U)</source>
        <translation>取消全选写保护位(&amp;U)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1269"/>
        <source>loadMccParameters(&amp;M)</source>
        <translation>加载多核参数(&amp;M)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1277"/>
        <source>save Mcc Parameters(&amp;S)</source>
        <translation>保存多核参数(&amp;S)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1285"/>
        <source>Specific value data generation(&amp;G)</source>
        <translation>生成指定值数据(&amp;G)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1293"/>
        <source>Continuous programming test(&amp;C)</source>
        <translation>连续编程测试(&amp;C)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1301"/>
        <source>About Qt(&amp;A)</source>
        <translation>关于 Qt(&amp;A)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1309"/>
        <source>Licence(&amp;L)</source>
        <translation>许可协议(&amp;L)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1317"/>
        <source>Update history(&amp;H)</source>
        <translation>更新历史(&amp;H)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1325"/>
        <source>User Manual(&amp;D)</source>
        <translation>用户手册(&amp;D)</translation>
    </message>
    <message>
        <location filename="../window/mainUI.ui" line="1333"/>
        <source>About Zelvo Config(&amp;B)</source>
        <translation>关于 Zelvo Config(&amp;B)</translation>
    </message>
</context>
</TS>
