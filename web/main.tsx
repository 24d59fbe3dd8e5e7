// The page's script: base rules first, the components' sheets with the
// root, the theme sheet last; the root mounts into #app.
import { render } from 'preact';
import './styles/base.css';
import { AppRoot } from './components/root/AppRoot';
import './styles/theme.css';

render(<AppRoot />, document.getElementById('app')!);
